/*
 * Hands the parent to QObject, which then deletes the agent along with that parent.
 */
#include "WindowAgentBase.h"

namespace QWK
{
WindowAgentBase::WindowAgentBase(QObject* parent)
    : QObject(parent)
{
}

WindowAgentBase::~WindowAgentBase() = default;
}
