/*
 * Frees and searches layout trees: Destroy walks the groups depth first and deletes each group
 * after emptying it, while FindGroup looks only at this node's direct groups and returns the first
 * match.
 */
#include "Utility/LayoutNode.h"

#include <cstring>

LayoutNode::LayoutNode() { std::memset(bndName, 0, sizeof bndName); }

LayoutNode::~LayoutNode() { Destroy(); }

void LayoutNode::Destroy()
{
    delete[] records;
    records = nullptr;
    recordCount = 0;
    if (groups) {
        for (uint32_t i = 0; i < groupCount; ++i) {
            if (groups[i]) {
                // The explicit Destroy empties the group first, so the Destroy that its destructor
                // runs on delete finds nothing left to free.
                groups[i]->Destroy();
                delete groups[i];
            }
        }
        delete[] groups;
    }
    groups = nullptr;
    groupCount = 0;
}

void LayoutNode::Clear()
{
    Destroy();
    id = 0;
    std::memset(bndName, 0, sizeof bndName);
}

LayoutNode* LayoutNode::FindGroup(uint32_t groupId) const
{
    for (uint32_t i = 0; groups && i < groupCount; ++i)
        if (groups[i] && groups[i]->id == groupId) return groups[i];
    return nullptr;
}
