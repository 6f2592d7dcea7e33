#include "app/QuitQuestion.h"

#include "core/Error.h"
#include "journal/EntryContext.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>

namespace ledgerly {

QuitQuestion::QuitQuestion(std::function<EntryContext*()> context)
    : m_context(std::move(context))
{}

QuitQuestion::Reply QuitQuestion::ask()
{
    EntryContext* context = m_context();
    if (!context || !context->hasChanges())
        return Reply::Now;
    const Result<void> saved = context->save();
    if (saved.isSuccess())
        return Reply::Now;
    QTextStream(stdout) << "Failed to save context " << saved.error().message() << '\n';
    return askQuitAnyway(saved.error()) ? Reply::Now : Reply::Cancel;
}

void QuitQuestion::requestQuit()
{
    if (m_asking)
        return;
    m_asking = true;
    const Reply reply = ask();
    m_asking = false;
    if (reply == Reply::Now)
        QCoreApplication::quit();
}

bool QuitQuestion::askQuitAnyway(const Error& error)
{
    QMessageBox question;
    question.setObjectName(QStringLiteral("quitAnywayQuestion"));
    question.setIcon(QMessageBox::Warning);
    question.setWindowTitle(tr("Ledgerly"));
    question.setText(tr("Could not save changes while quitting. Quit anyway?"));
    question.setInformativeText(tr("Quitting now will lose any changes you have made since the last successful save"));
    question.setDetailedText(error.message());
    QPushButton* quitAnyway = question.addButton(tr("Quit anyway"), QMessageBox::DestructiveRole);
    QPushButton* cancel = question.addButton(tr("Cancel"), QMessageBox::RejectRole);
    question.setDefaultButton(cancel);
    question.setEscapeButton(cancel);
    question.exec();
    return question.clickedButton() == quitAnyway;
}

} // namespace ledgerly
