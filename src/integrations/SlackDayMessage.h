#pragma once

#include "journal/DayKey.h"

#include <QString>
#include <QStringList>

namespace ledgerly {

// The message "Send day" posts to Slack: the day's date as its heading, then one list item per entry. What the
// preview shows is exactly this text, and exactly this text is posted.
namespace SlackDayMessage {

// "*Thursday, 5 March 2026*" and "• Fixed the login" lines. The entries are the user's words: escaped so
// that Slack shows them as typed, never as a mention (<!here>, <@U…>), a link or a channel.
QString text(const DayKey& day, const QStringList& entries);

// text with &, < and > written as Slack's message text asks (&amp;, &lt;, &gt;), so that none of it is
// read as Slack's markup of mentions and links.
QString escaped(QString text);

} // namespace SlackDayMessage

} // namespace ledgerly
