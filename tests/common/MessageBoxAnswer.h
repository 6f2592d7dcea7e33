#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace ledgerly::test {

// Answers the modal message box named objectName as soon as it shows: clicks the button whose text is answer, or
// presses Escape when answer is empty. Keeps what the box said, for the test to check.
class MessageBoxAnswer
{
public:
    MessageBoxAnswer(const QString& objectName, const QString& answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, objectName, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != objectName)
                return;
            m_timer.stop();
            text = box->text();
            informativeText = box->informativeText();
            detailedText = box->detailedText();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (answer.isEmpty())
                QTest::keyClick(box, Qt::Key_Escape);
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == answer)
                    button->click();
            }
        });
        m_timer.start(10);
    }
    MessageBoxAnswer(const MessageBoxAnswer&) = delete;
    MessageBoxAnswer& operator=(const MessageBoxAnswer&) = delete;

    QString text;
    QString informativeText;
    QString detailedText;
    QString defaultButton;

private:
    QTimer m_timer;
};

} // namespace ledgerly::test
