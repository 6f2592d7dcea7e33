#pragma once

#include <QDateTime>
#include <QLabel>

namespace ledgerly {

// The small line under a source's name in the integration list: when its last pull of this run ended and
// whether that worked, with the failure's words as tooltip and accessible description. Hidden until there
// is a pull to tell of.
class PullStatusLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit PullStatusLabel(QWidget* parent = nullptr);

    // Shows the pull that ended at end (hidden when end is invalid); failure is empty when it worked.
    void showPull(const QDateTime& end, const QString& failure);
};

} // namespace ledgerly
