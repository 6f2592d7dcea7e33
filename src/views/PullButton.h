#pragma once

#include "views/IconButton.h"

class QVariantAnimation;

namespace ledgerly {

class TaskStore;

// The header's button that pulls the shown day's activity: it spins while a pull runs and comes to rest the short
// way round, and says why it cannot pull while no source is connected.
class PullButton final : public IconButton
{
    Q_OBJECT
public:
    PullButton(TaskStore* taskStore, QSize size, qreal shadowRadius, QWidget* parent = nullptr);

    // Looks again whether a pull runs and whether one can (a source came or went).
    void updatePulling();

private:
    TaskStore* m_taskStore;
    QVariantAnimation* m_spin;
    QVariantAnimation* m_settle;
};

} // namespace ledgerly
