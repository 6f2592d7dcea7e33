#pragma once

#include <QWidget>

namespace ledgerly {

class GitSource;

// The row of the Git source in the integration list: installed from the start, since it needs no sign-in, with
// the gears button that opens its folders, authors and rules. Under the name, a line tells when it last pulled in
// this run and whether that worked.
class GitSourceView final : public QWidget
{
    Q_OBJECT
public:
    explicit GitSourceView(GitSource* gitSource, QWidget* parent = nullptr);

    GitSource* gitSource() const { return m_gitSource; }

Q_SIGNALS:
    // Fires when the gears button is pressed: the configuration of sourceName should be shown.
    void configureRequested(const QString& sourceName);

private:
    GitSource* m_gitSource;
};

} // namespace ledgerly
