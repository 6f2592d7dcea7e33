#include "app/Popover.h"

#include "app/PopoverPlacement.h"
#include "app/X11WindowState.h"
#include "views/theme/ColourScheme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace ledgerly {

namespace {

// The popover's edge, inside its 600 x 500: the content gives up one pixel on each side for it.
constexpr int EdgeWidth = 1;

} // namespace

Popover::Popover(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("popover"));
    setWindowTitle(tr("Ledgerly"));
    setFixedSize(ContentSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(EdgeWidth, EdgeWidth, EdgeWidth, EdgeWidth);
    layout->setSpacing(0);
    m_noTrayNotice = new QLabel(
        tr("No system tray here: Ledgerly opens as a window. Start it again from your applications to bring it back."),
        this);
    m_noTrayNotice->setObjectName(QStringLiteral("noTrayNotice"));
    m_noTrayNotice->setWordWrap(true);
    m_noTrayNotice->setMargin(6);
    m_noTrayNotice->hide();
    layout->addWidget(m_noTrayNotice);
}

void Popover::setMode(Mode mode)
{
    hide();
    m_mode = mode;
    const bool window = mode == Mode::Window;
    setWindowFlags(window ? Qt::Window : Qt::Tool | Qt::FramelessWindowHint);
    m_noTrayNotice->setVisible(window);
    const int edge = window ? 0 : EdgeWidth;
    layout()->setContentsMargins(edge, edge, edge, edge);
    // The notice sits above the interface, which keeps its size.
    const int noticeHeight = window ? m_noTrayNotice->heightForWidth(ContentSize.width()) : 0;
    setFixedSize(ContentSize + QSize(0, std::max(0, noticeHeight)));
}

void Popover::setContent(QWidget* content)
{
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    layout()->addWidget(content);
}

void Popover::showRelativeTo(const QRect& iconGeometry)
{
    const QPoint cursorPosition = QCursor::pos();
    QScreen* cursorScreen = QGuiApplication::screenAt(cursorPosition);
    // A cursor on no screen is one the platform does not report.
    const std::optional<QPoint> cursor = cursorScreen ? std::optional(cursorPosition) : std::nullopt;
    const bool iconKnown = iconGeometry.isValid() && !iconGeometry.isEmpty();
    QScreen* screen = iconKnown ? QGuiApplication::screenAt(iconGeometry.center()) : cursorScreen;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect available = screen->availableGeometry();
        if (available.isEmpty())
            available = screen->geometry();
        const QRect geometry = popoverGeometry(ContentSize, iconGeometry, cursor, available);
        move(geometry.topLeft());
    }
    setSkipTaskbar(this, true);
    show();
    raise();
    activateWindow();
}

void Popover::showAsWindow()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!isVisible())
        setSkipTaskbar(this, false); // the window without a tray is how the user reaches Ledgerly
    show();
    raise();
    activateWindow();
}

void Popover::setEdgeColour(const QColor& colour)
{
    m_edgeColour = colour;
    update();
}

void Popover::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (m_mode != Mode::Popover)
        return;
    QPainter painter(this);
    painter.setPen(QPen(m_edgeColour, EdgeWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -EdgeWidth, -EdgeWidth));
}

void Popover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT escapePressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::closeEvent(QCloseEvent* event)
{
    // Closed by the user through the window manager: the owner hides it and saves; the window itself stays for
    // the next time. Qt's own close on quitting must go through, or the quit is cancelled.
    if (!event->spontaneous()) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    if (isVisible())
        Q_EMIT closeRequested();
}

void Popover::followScheme(const ColourScheme& scheme)
{
    const auto darkest = [&scheme] {
        QColor result;
        for (const Colour& colour :
             {scheme.headerBackground(), scheme.headerText(), scheme.bodyBackground(), scheme.bodyText()}) {
            QColor candidate = colour.toQColor();
            candidate.setAlpha(255); // a see-through edge would blend in again
            if (!result.isValid() || candidate.lightnessF() < result.lightnessF())
                result = candidate;
        }
        return result;
    };
    setEdgeColour(darkest());
    connect(&scheme, &ColourScheme::changed, this, [this, darkest] { setEdgeColour(darkest()); });
}

bool Popover::endEditing(QMouseEvent* click)
{
    if (QWidget* focused = QApplication::focusWidget(); focused && focused->window() == this) {
        QWidget* target = childAt(mapFromGlobal(click->globalPosition().toPoint()));
        if (target != focused)
            focused->clearFocus();
    }
    return true;
}

} // namespace ledgerly
