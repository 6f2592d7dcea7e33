#include "views/StatusHeader.h"

#include "journal/TaskStore.h"
#include "views/DayCalendarPopup.h"
#include "views/DayStepper.h"
#include "views/DayTitleButton.h"
#include "views/PullButton.h"
#include "views/StatusLook.h"
#include "views/theme/Constants.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ledgerly {

namespace {

QFont titleFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(24);
    font.setBold(true);
    return font;
}

} // namespace

StatusHeader::StatusHeader(TaskStore* taskStore, QWidget* parent)
    : QWidget(parent)
    , m_taskStore(taskStore)
    , m_dayTitle(new DayTitleButton(this))
    , m_binTitle(new QLabel(tr("Bin"), this))
    , m_dayStepper(new DayStepper(taskStore, this))
    , m_searchButton(StatusLook::largeButton(QStringLiteral("Search Colour"), QStringLiteral("searchButton"),
                                             tr("Search all days"), this))
    , m_binButton(StatusLook::largeButton(QStringLiteral("Dump"), QStringLiteral("binButton"), tr("Show bin"), this))
    , m_pullButton(new PullButton(taskStore, StatusLook::largeIconSize(), StatusLook::iconShadowRadius, this))
    , m_calendarPopup(new DayCalendarPopup(taskStore, parent))
{
    setObjectName(QStringLiteral("statusHeader"));
    m_dayTitle->setObjectName(QStringLiteral("dayTitleButton"));
    m_dayTitle->setFont(titleFont(font()));
    StatusLook::addShadow(m_dayTitle);

    m_binTitle->setObjectName(QStringLiteral("binTitle"));
    m_binTitle->setFont(titleFont(font()));
    m_binTitle->setContentsMargins(4, 0, 0, 0); // where the title's text sits inside its focus ring
    StatusLook::addShadow(m_binTitle);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The day steps keep their place whatever the title's length ("Today" or a long date), so repeated clicks
    // land on them; the title gives way to them and to the buttons.
    layout->addWidget(m_dayTitle);
    layout->addWidget(m_binTitle);
    layout->addStretch(1);
    layout->addSpacing(Constants::smallPadding);
    layout->addWidget(m_dayStepper);
    layout->addSpacing(Constants::largePadding);
    layout->addWidget(m_searchButton);
    layout->addSpacing(Constants::largePadding);
    layout->addWidget(m_binButton);
    layout->addSpacing(Constants::largePadding);
    layout->addWidget(m_pullButton);
    setMinimumHeight(Constants::largeIconHeight);

    // Buttons take focus from the keyboard only, so a click never pulls it out of the field being typed in.
    for (IconButton* button : {m_searchButton, m_binButton, static_cast<IconButton*>(m_pullButton)})
        button->setFocusPolicy(Qt::TabFocus);
    connect(m_dayTitle, &QPushButton::clicked, this, [this] { m_calendarPopup->toggle(m_dayTitle); });
    connect(m_searchButton, &IconButton::clicked, this, &StatusHeader::searchClicked);
    connect(m_binButton, &IconButton::clicked, this, &StatusHeader::binClicked);
}

void StatusHeader::refresh(bool showBin, int binned)
{
    const QString title = m_taskStore->dayTitle();
    m_dayTitle->setTitle(title);
    m_dayTitle->setAccessibleDescription(title);

    m_dayTitle->setVisible(!showBin);
    m_dayStepper->setVisible(!showBin);
    m_binTitle->setVisible(showBin);
    m_binButton->setVisible(!showBin);
    m_pullButton->setVisible(!showBin);
    m_searchButton->setVisible(!showBin);
    m_binButton->setImageName(binned == 0 ? QStringLiteral("Dump") : QStringLiteral("Dump Colour"));
    m_binButton->setEnabled(binned > 0);
}

void StatusHeader::setColours(const QColor& text, const QColor& background, const QColor& ring)
{
    m_dayTitle->setColours(text, ring);
    m_dayStepper->setColours(text, ring);
    m_calendarPopup->setColours(background, ring);
}

void StatusHeader::updatePulling()
{
    m_pullButton->updatePulling();
}

bool StatusHeader::isCalendarShown() const
{
    return m_calendarPopup->isVisible();
}

QList<QWidget*> StatusHeader::focusChain() const
{
    QList<QWidget*> chain{m_dayTitle};
    chain << m_dayStepper->focusChain() << m_searchButton << m_binButton << m_pullButton;
    return chain;
}

} // namespace ledgerly
