#include "views/PullButton.h"

#include "journal/TaskStore.h"

#include <QVariantAnimation>

namespace ledgerly {

namespace {

constexpr int spinMilliseconds = 4000;
constexpr int settleMilliseconds = 300;

} // namespace

PullButton::PullButton(TaskStore* taskStore, QSize size, qreal shadowRadius, QWidget* parent)
    : IconButton(QStringLiteral("Sync Colour"), size, shadowRadius, parent)
    , m_taskStore(taskStore)
    , m_spin(new QVariantAnimation(this))
    , m_settle(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("pullButton"));
    setLabel(tr("Pull activity"));

    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(spinMilliseconds);
    m_spin->setLoopCount(-1);
    m_spin->setEasingCurve(QEasingCurve::Linear);
    m_settle->setDuration(settleMilliseconds);
    m_settle->setEasingCurve(QEasingCurve::OutCubic);
    for (QVariantAnimation* animation : {m_spin, m_settle})
        connect(animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setRotation(value.toReal()); });
    connect(m_settle, &QVariantAnimation::finished, this, [this] { setRotation(0); });

    connect(this, &IconButton::clicked, this, [this] { m_taskStore->pull(true); });
    connect(m_taskStore, &TaskStore::isPullingChanged, this, &PullButton::updatePulling);
}

void PullButton::updatePulling()
{
    const bool sources = m_taskStore->hasPullSources();
    // A pull that asks nobody (a day change with nothing connected) is not shown running.
    const bool pulling = m_taskStore->isPulling() && sources;
    setImageName(pulling || !sources ? QStringLiteral("Sync") : QStringLiteral("Sync Colour"));
    setEnabled(!pulling && sources);
    // Still named for what it does; the tooltip, and the description screen readers add, say why it cannot.
    const QString hint = sources ? QString() : tr("Connect a service under Integrations");
    setToolTip(sources ? tr("Pull activity") : hint);
    setAccessibleDescription(hint);

    if (pulling) {
        m_settle->stop();
        if (m_spin->state() != QAbstractAnimation::Running)
            m_spin->start();
        return;
    }
    if (m_spin->state() == QAbstractAnimation::Running) {
        m_spin->stop();
        // Come to rest the short way round rather than jumping back.
        const qreal angle = rotation();
        m_settle->setStartValue(angle);
        m_settle->setEndValue(angle < 180 ? 0.0 : 360.0);
        m_settle->start();
    }
}

} // namespace ledgerly
