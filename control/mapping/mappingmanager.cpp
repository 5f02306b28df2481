#include "control/mapping/mappingmanager.h"

#include <algorithm>

MappingManager::MappingManager() = default;

MappingManager::~MappingManager() = default;

bool MappingManager::isSelected(const MappableControlNode *node) const
{
    return std::find(m_selectedNodes.begin(), m_selectedNodes.end(), node) != m_selectedNodes.end();
}

void MappingManager::clearLearnedChannels()
{
    m_learnedChannel = nullptr;
    m_lastLearnedChannel = nullptr;
}
