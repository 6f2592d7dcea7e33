#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QString>

namespace ledgerly {

// The plain image button of the popover: no bezel and no highlight, one of Ledgerly's named images scaled
// to fit its fixed frame, a soft black shadow around it. An unknown image draws a neutral placeholder
// rather than nothing, so the button stays findable.
class IconButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName)
    Q_PROPERTY(qreal rotation READ rotation WRITE setRotation)
public:
    // An empty size gives a button without a fixed frame: the image fills whatever space the layout gives it.
    IconButton(const QString& imageName, QSize size, qreal shadowRadius, QWidget* parent = nullptr);

    QString imageName() const { return m_imageName; }
    void setImageName(const QString& imageName);

    // The tooltip and the name screen readers announce.
    void setLabel(const QString& label);

    // Clockwise turn of the image about its centre, in degrees (for a spinning button).
    qreal rotation() const { return m_rotation; }
    void setRotation(qreal degrees);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QString m_imageName;
    QIcon m_icon;
    QSize m_size;
    qreal m_rotation = 0;
    bool m_keyboardFocus = false;
};

} // namespace ledgerly
