#include "views/ColourPickerView.h"

#include "views/Accessibility.h"
#include "views/Images.h"
#include "views/theme/Constants.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <array>

namespace ledgerly {

namespace {

// The caution mark's size, as in the rule editor.
constexpr int cautionSize = 16;

// One palette colour: a filled square, 32 points with a radius-5 shadow while it is the current colour and 22
// points with a radius-1 shadow otherwise, always centred in a 32 x 32 cell so the row never shifts.
class Swatch final : public QAbstractButton
{
public:
    Swatch(const Colour& colour, QWidget* parent)
        : QAbstractButton(parent)
        , m_colour(colour)
        , m_shadow(new QGraphicsDropShadowEffect(this))
    {
        // One choice of several: a radio button to screen readers, whose action picks the colour.
        Accessibility::setButtonRole(this, QAccessible::RadioButton);
        setFixedSize(Constants::largeIconWidth, Constants::largeIconHeight);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Checked marks the current colour for screen readers; a click never unchecks it by itself.
        setCheckable(true);
        m_shadow->setColor(QColor(0, 0, 0, 84)); // 33 % black
        m_shadow->setOffset(0, 0);
        setGraphicsEffect(m_shadow);
        setCurrent(false);
    }

    const Colour& colour() const { return m_colour; }

    void setCurrent(bool current)
    {
        setChecked(current);
        m_shadow->setBlurRadius(current ? 5 : 1);
        update();
    }

protected:
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSize size = isChecked() ? QSize(Constants::largeIconWidth, Constants::largeIconHeight)
                                       : QSize(Constants::smallIconWidth, Constants::smallIconHeight);
        QRectF square(QPointF(), size);
        square.moveCenter(QRectF(rect()).center());
        painter.fillRect(square, m_colour.toQColor());
        // A hairline edge keeps a swatch visible on a background of its own colour.
        painter.setPen(QPen(QColor(0, 0, 0, 64), 1));
        painter.drawRect(square.adjusted(0.5, 0.5, -0.5, -0.5));
        if (hasFocus() && m_keyboardFocus) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawRect(square.adjusted(1, 1, -1, -1));
        }
    }

    void focusInEvent(QFocusEvent* event) override
    {
        // A ring only helps someone moving with the keyboard; a click needs none.
        m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        QAbstractButton::focusInEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Arrows walk along the row, as in any group of choices.
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
            const QList<Swatch*> row = parentWidget()->findChildren<Swatch*>(Qt::FindDirectChildrenOnly);
            const qsizetype next = row.indexOf(this) + (event->key() == Qt::Key_Right ? 1 : -1);
            if (next >= 0 && next < row.size())
                row.at(next)->setFocus(Qt::TabFocusReason);
            event->accept();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    Colour m_colour;
    QGraphicsDropShadowEffect* m_shadow;
    bool m_keyboardFocus = false;
};

// A short human name for each palette colour, in palette order: a code alone tells most people nothing.
constexpr std::array<const char*, Constants::palette.size()> paletteNames = {
    QT_TRANSLATE_NOOP("ColourPickerView", "Mint"),      QT_TRANSLATE_NOOP("ColourPickerView", "Seafoam"),
    QT_TRANSLATE_NOOP("ColourPickerView", "Sunflower"), QT_TRANSLATE_NOOP("ColourPickerView", "Cream"),
    QT_TRANSLATE_NOOP("ColourPickerView", "Orchid"),    QT_TRANSLATE_NOOP("ColourPickerView", "Lilac"),
    QT_TRANSLATE_NOOP("ColourPickerView", "Plum"),      QT_TRANSLATE_NOOP("ColourPickerView", "Lavender"),
    QT_TRANSLATE_NOOP("ColourPickerView", "White"),     QT_TRANSLATE_NOOP("ColourPickerView", "Caramel"),
    QT_TRANSLATE_NOOP("ColourPickerView", "Rose"),
};

} // namespace

ColourPickerView::ColourPickerView(const QString& name, Binding colour, std::function<void(const Colour&)> onPick,
                                   QWidget* parent)
    : QWidget(parent)
    , m_colour(std::move(colour))
    , m_onPick(std::move(onPick))
    , m_caution(new QLabel(this))
{
    Q_ASSERT(m_colour.get && m_colour.set);
    Accessibility::setRole(this, QAccessible::Grouping);
    setAccessibleName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    for (const Colour& entry : Constants::palette) {
        auto* swatch = new Swatch(entry, this);
        swatch->setObjectName(QStringLiteral("swatch ") + displayName(entry));
        swatch->setToolTip(colourName(entry));
        swatch->setAccessibleName(name + QStringLiteral(": ") + colourName(entry));
        connect(swatch, &QAbstractButton::clicked, this, [this, entry] { pick(entry); });
        row->addWidget(swatch, 0, Qt::AlignVCenter);
        if (!m_swatches.isEmpty())
            setTabOrder(m_swatches.last(), swatch);
        m_swatches.append(swatch);
    }
    m_caution->setObjectName(QStringLiteral("contrastCaution"));
    m_caution->setFixedSize(cautionSize, cautionSize);
    m_caution->setPixmap(
        Images::pixmap(QStringLiteral("Caution Colour"), QSize(cautionSize, cautionSize), devicePixelRatioF()));
    m_caution->hide();
    row->addSpacing(Constants::smallPadding);
    row->addWidget(m_caution, 0, Qt::AlignVCenter);
    row->addStretch();
    refresh();
}

void ColourPickerView::setCaution(const QString& reason)
{
    if (caution() == reason)
        return;
    m_caution->setToolTip(reason);
    m_caution->setAccessibleName(reason);
    m_caution->setVisible(!reason.isEmpty());
    // The row itself says it too, so a screen reader moving through the swatches hears it.
    setAccessibleDescription(reason);
    for (QAbstractButton* swatch : std::as_const(m_swatches))
        swatch->setAccessibleDescription(reason);
}

QString ColourPickerView::caution() const
{
    return m_caution->isHidden() ? QString() : m_caution->toolTip();
}

QString ColourPickerView::displayName(const Colour& colour)
{
    const QString text = colour.text();
    if (!colour.isSystem() && text.endsWith(QLatin1String("FF")))
        return text.first(7);
    return text;
}

QString ColourPickerView::colourName(const Colour& colour)
{
    const auto* found = std::find(Constants::palette.cbegin(), Constants::palette.cend(), colour);
    if (found == Constants::palette.cend())
        return displayName(colour);
    return QStringLiteral("%1 (%2)").arg(tr(paletteNames.at(std::size_t(found - Constants::palette.cbegin()))),
                                         displayName(colour));
}

void ColourPickerView::refresh()
{
    const Colour current = m_colour.get();
    const bool inPalette = std::any_of(m_swatches.cbegin(), m_swatches.cend(), [&current](QAbstractButton* button) {
        return static_cast<Swatch*>(button)->colour() == current;
    });
    for (QAbstractButton* button : std::as_const(m_swatches)) {
        auto* swatch = static_cast<Swatch*>(button);
        const bool isCurrent = swatch->colour() == current;
        swatch->setCurrent(isCurrent);
        // One Tab stop per row, as for any group of choices: the current colour (or the first, when none is);
        // the arrows reach the others.
        const bool tabStop = isCurrent || (!inPalette && button == m_swatches.constFirst());
        swatch->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void ColourPickerView::pick(const Colour& colour)
{
    m_colour.set(colour);
    refresh();
    if (m_onPick)
        m_onPick(colour);
}

} // namespace ledgerly
