#pragma once

#include <QGroupBox>

class QLabel;
class QVBoxLayout;

namespace ledgerly {

class Integration;

// The parts of an integration the user ticks to count (Jira's sites), as its last pull saw them: one check box
// each, all ticked until the user leaves some out; the choice is the integration's to keep.
class IntegrationChoicesView final : public QGroupBox
{
    Q_OBJECT
public:
    explicit IntegrationChoicesView(Integration* integration, QWidget* parent = nullptr);

private:
    // One box per choice, again whenever the integration's choices change.
    void rebuild();
    void choose();

    Integration* m_integration;
    QVBoxLayout* m_boxes;
    QLabel* m_empty;
};

} // namespace ledgerly
