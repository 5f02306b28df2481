#pragma once

#include "core/singleton.h"

#include <vector>

class Channel;
class MappableControlNode;

// The learn-mode state: the nodes selected for learning and the channel
// learned for them. Mode changes, selection changes and every removal of a
// mapping clear both channels, so that the same channel can be learned again.
// Created on first use, never deleted. Main thread only.
class MappingManager : public CFSingleton<MappingManager>
{
public:
    MappingManager();
    ~MappingManager() override;

    const std::vector<MappableControlNode *> &selectedNodes() const { return m_selectedNodes; }
    bool isSelected(const MappableControlNode *node) const;

    // Compared by identity only, never followed.
    Channel *learnedChannel() const { return m_learnedChannel; }
    void setLearnedChannel(Channel *channel) { m_learnedChannel = channel; }
    Channel *lastLearnedChannel() const { return m_lastLearnedChannel; }
    void setLastLearnedChannel(Channel *channel) { m_lastLearnedChannel = channel; }
    void clearLearnedChannels();

private:
    // Not owned.
    std::vector<MappableControlNode *> m_selectedNodes;
    Channel *m_learnedChannel = nullptr;
    Channel *m_lastLearnedChannel = nullptr;
};
