#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QString>

namespace ledgerly {

// The plain image button of the popover: no bezel and no highlight, one of Ledgerly's named images scaled
// to fit its fixed frame, a soft black shadow around it. An unknown image draws a neutral placeholder
// rather than nothing, so the button stays findable.
class IconButton final : public QAbstractButton
{
    Q_OBJECT
public:
    IconButton(const QString& imageName, QSize size, qreal shadowRadius, QWidget* parent = nullptr);

    QString imageName() const { return m_imageName; }
    void setImageName(const QString& imageName);

    // The tooltip and the name screen readers announce.
    void setLabel(const QString& label);

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QString m_imageName;
    QIcon m_icon;
    QSize m_size;
    bool m_keyboardFocus = false;
};

} // namespace ledgerly
