#include "views/ConfigurationView.h"

#include "platform/Settings.h"
#include "views/ColourPickerView.h"
#include "views/IconButton.h"
#include "views/SyncSettingsView.h"
#include "views/theme/ColourScheme.h"
#include "views/theme/Constants.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <cmath>

namespace ledgerly {

namespace {

// Row labels line up in a column at least this wide.
constexpr int labelWidth = 150;

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* header = new QLabel(text, parent);
    QFont font = header->font();
    font.setBold(true);
    header->setFont(font);
    return header;
}

// A row of a section: indented by the default padding, its label in a column of its own.
QHBoxLayout* sectionRow(QBoxLayout* column, QLabel* label)
{
    auto* row = new QHBoxLayout;
    const int indent = column->parentWidget()->style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    row->setContentsMargins(indent, 0, 0, 0);
    label->setMinimumWidth(labelWidth);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(label, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return row;
}

// A row with a switch: its label (named name + "Label") and the button (name + "Button").
void switchRow(QBoxLayout* column, QLabel* label, const char* name, IconButton* button)
{
    label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
    button->setObjectName(QLatin1String(name) + QStringLiteral("Button"));
    label->setBuddy(button);
    QHBoxLayout* row = sectionRow(column, label);
    row->addWidget(button, 0, Qt::AlignVCenter);
    row->addStretch();
}

QString activePullImage(bool on)
{
    return on ? QStringLiteral("Check Mark Colour") : QStringLiteral("Cancel Colour");
}

} // namespace

ConfigurationView::ConfigurationView(ColourScheme* colourScheme, QWidget* parent)
    : QWidget(parent)
    , m_colourScheme(colourScheme)
    , m_activePull(Settings::boolValue(QString::fromLatin1(Settings::Keys::ActivePull)))
    , m_autostart(QCoreApplication::applicationFilePath())
    , m_startAtLoginButton(new IconButton(activePullImage(m_autostart.isEnabled()),
                                          QSize(Constants::smallIconWidth, Constants::smallIconHeight), 1))
    , m_activePullButton(new IconButton(activePullImage(m_activePull),
                                        QSize(Constants::smallIconWidth, Constants::smallIconHeight), 1))
    , m_resetColoursButton(new QPushButton(tr("Reset colours")))
    , m_exitButton(new IconButton(QStringLiteral("Exit Colour"),
                                  QSize(Constants::largeIconWidth, Constants::largeIconHeight), 5))
    , m_syncSection(new QVBoxLayout)
{
    Q_ASSERT(colourScheme);
    setObjectName(QStringLiteral("configurationView"));
    setAutoFillBackground(true);

    // The rows scroll where the panel is too short for them all (the sync's rows made it so); the page is
    // transparent, so the background is this view's.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("configurationScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes through the rows; the area follows the focus
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(scroll);

    // The rows start right under the header, in a column as wide as its widest row, so that the exit button
    // at its right end sits with the rows rather than at the far edge of the panel.
    auto* outer = new QHBoxLayout(page);
    // The scroll bar is the right margin: with one of its own the colour rows would run under the bar.
    const QMargins margins = outer->contentsMargins();
    outer->setContentsMargins(margins.left(), margins.top(), 0, margins.bottom());
    auto* column = new QVBoxLayout;
    outer->addLayout(column);
    outer->addStretch(1);

    // Status
    column->addWidget(sectionHeader(tr("Status"), this));
    auto* activePullLabel = new QLabel(tr("Active Pull"), this);
    activePullLabel->setToolTip(activePullHint());
    switchRow(column, activePullLabel, "activePull", m_activePullButton);
    connect(m_activePullButton, &QAbstractButton::clicked, this, &ConfigurationView::toggleActivePull);
    updateActivePullButton();

    switchRow(column, new QLabel(tr("Start at login"), this), "startAtLogin", m_startAtLoginButton);
    connect(m_startAtLoginButton, &QAbstractButton::clicked, this, &ConfigurationView::toggleStartAtLogin);
    updateStartAtLoginButton();

    column->addLayout(m_syncSection);

    // Colour Scheme
    column->addSpacing(column->spacing());
    column->addWidget(sectionHeader(tr("Colour Scheme"), this));
    m_pickers = {
        addColourRow(column, tr("Header Background"), "headerBackgroundPicker", &ColourScheme::headerBackground,
                     &ColourScheme::setHeaderBackground, &ColourScheme::saveHeaderBackground),
        addColourRow(column, tr("Header Colour"), "headerTextPicker", &ColourScheme::headerText,
                     &ColourScheme::setHeaderText, &ColourScheme::saveHeaderText),
        addColourRow(column, tr("Body Background"), "bodyBackgroundPicker", &ColourScheme::bodyBackground,
                     &ColourScheme::setBodyBackground, &ColourScheme::saveBodyBackground),
        addColourRow(column, tr("Body Text"), "bodyTextPicker", &ColourScheme::bodyText, &ColourScheme::setBodyText,
                     &ColourScheme::saveBodyText),
    };

    // Always a way back from colours that made the panel unreadable.
    m_resetColoursButton->setObjectName(QStringLiteral("resetColoursButton"));
    m_resetColoursButton->setAutoDefault(false);
    auto* resetRow = new QHBoxLayout;
    resetRow->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 0, 0, 0);
    resetRow->addWidget(m_resetColoursButton);
    resetRow->addStretch();
    column->addLayout(resetRow);
    connect(m_resetColoursButton, &QPushButton::clicked, m_colourScheme, &ColourScheme::resetToDefaults);

    // Exit, at the right end of the rows.
    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    m_exitButton->setObjectName(QStringLiteral("exitButton"));
    m_exitButton->setLabel(tr("Quit Ledgerly"));
    exitRow->addWidget(m_exitButton);
    column->addLayout(exitRow);
    column->addStretch(1);
    connect(m_exitButton, &QAbstractButton::clicked, this, &ConfigurationView::quitRequested);

    // Reading order: the switch, each row's swatches, then exit.
    setTabOrder(m_activePullButton, m_startAtLoginButton);
    QWidget* previous = m_startAtLoginButton;
    for (ColourPickerView* picker : std::as_const(m_pickers)) {
        for (QAbstractButton* swatch : picker->swatches()) {
            setTabOrder(previous, swatch);
            previous = swatch;
        }
    }
    setTabOrder(previous, m_resetColoursButton);
    setTabOrder(m_resetColoursButton, m_exitButton);

    connect(m_colourScheme, &ColourScheme::changed, this, &ConfigurationView::updateColours);
    updateColours();
}

ColourPickerView* ConfigurationView::addColourRow(QBoxLayout* column, const QString& label, const char* objectName,
                                                  Colour (ColourScheme::*get)() const,
                                                  void (ColourScheme::*set)(const Colour&),
                                                  void (ColourScheme::*save)() const)
{
    ColourScheme* scheme = m_colourScheme;
    // The pick is already in the scheme when onPick runs; saving writes the scheme's current value.
    auto* picker = new ColourPickerView(
        label, {[scheme, get] { return (scheme->*get)(); }, [scheme, set](const Colour& c) { (scheme->*set)(c); }},
        [scheme, save](const Colour&) { (scheme->*save)(); }, this);
    picker->setObjectName(QString::fromLatin1(objectName));
    auto* text = new QLabel(label, this);
    text->setBuddy(picker);
    QHBoxLayout* row = sectionRow(column, text);
    row->addWidget(picker, 0, Qt::AlignVCenter);
    row->addStretch();
    return picker;
}

void ConfigurationView::toggleActivePull()
{
    m_activePull = !m_activePull;
    Settings::setBool(QString::fromLatin1(Settings::Keys::ActivePull), m_activePull);
    updateActivePullButton();
    Q_EMIT activePullChanged(m_activePull);
}

void ConfigurationView::toggleStartAtLogin()
{
    // The entry on disk is the truth: a failure leaves the switch as it was, and says why.
    const Result<void> changed = m_autostart.setEnabled(!m_autostart.isEnabled());
    updateStartAtLoginButton();
    if (changed.isFailure())
        m_startAtLoginButton->setToolTip(changed.error().message());
}

void ConfigurationView::showSync(SyncSetup* setup)
{
    if (!setup || m_syncSection->count() != 0)
        return;
    m_syncSection->addSpacing(m_syncSection->spacing());
    m_syncSection->addWidget(sectionHeader(tr("Sync"), this));
    auto* view = new SyncSettingsView(setup, this);
    view->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 0, 0, 0);
    m_syncSection->addWidget(view);
    // In reading order, between the switches and the colours.
    QWidget* previous = m_startAtLoginButton;
    for (QWidget* stop : view->tabStops()) {
        setTabOrder(previous, stop);
        previous = stop;
    }
}

void ConfigurationView::updateStartAtLoginButton()
{
    const bool on = m_autostart.isEnabled();
    m_startAtLoginButton->setImageName(activePullImage(on));
    m_startAtLoginButton->setLabel(on ? tr("Start at login on") : tr("Start at login off"));
}

void ConfigurationView::updateActivePullButton()
{
    m_activePullButton->setImageName(m_activePull ? QStringLiteral("Check Mark Colour")
                                                  : QStringLiteral("Cancel Colour"));
    m_activePullButton->setLabel(m_activePull ? tr("Active Pull on") : tr("Active Pull off"));
    m_activePullButton->setToolTip(activePullHint());
    m_activePullButton->setAccessibleDescription(activePullHint());
}

QString ConfigurationView::activePullHint()
{
    return tr("Pull the activity of the connected services and Git folders by itself whenever the panel shows "
              "another day, at start and when it opens on a new day. Off, only the pull button pulls.");
}

void ConfigurationView::updateColours()
{
    // Only the background: the text colour comes from the enclosing view.
    QPalette colours;
    colours.setColor(QPalette::Window, m_colourScheme->bodyBackground().toQColor());
    setPalette(colours);
    for (ColourPickerView* picker : std::as_const(m_pickers))
        picker->refresh();
    updateContrastCautions();
}

void ConfigurationView::updateContrastCautions()
{
    // Each text colour is read on its own background: the header's (and the entries'), and the body's.
    const auto caution = [](const Colour& text, const Colour& background) {
        const double ratio = Colour::contrastRatio(text.toQColor(), background.toQColor());
        if (ratio >= Colour::readableContrast)
            return QString();
        return tr("Hard to read: text and background contrast %1:1, less than %2:1")
            .arg(QLocale().toString(std::floor(ratio * 10) / 10, 'f', 1),
                 QLocale().toString(Colour::readableContrast, 'f', 1));
    };
    const QString header = caution(m_colourScheme->headerText(), m_colourScheme->headerBackground());
    const QString body = caution(m_colourScheme->bodyText(), m_colourScheme->bodyBackground());
    m_pickers.at(0)->setCaution(header);
    m_pickers.at(1)->setCaution(header);
    m_pickers.at(2)->setCaution(body);
    m_pickers.at(3)->setCaution(body);
}

} // namespace ledgerly
