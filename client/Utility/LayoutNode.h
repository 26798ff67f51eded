#pragma once
// The layouts read from a pack's description script: a tree of nodes, each
// with its control records, its groups (the SET blocks) and the name of the
// rectangle file that places its controls.
#include <cstdint>

struct ControlRecord {
    uint32_t code;   // window, kind, sub-style and index bits
    char text[280];  // picture file name or parameter text; may be empty
};
static_assert(sizeof(ControlRecord) == 284);

class LayoutNode {
public:
    LayoutNode();
    // Frees what Destroy frees.
    virtual ~LayoutNode();
    LayoutNode(const LayoutNode&) = delete;
    LayoutNode& operator=(const LayoutNode&) = delete;

    // Frees the record array and, recursively, every group node, and clears
    // the pointers and counts. The node itself stays.
    void Destroy();
    // Destroy, then id and rectangle-file name cleared too.
    void Clear();

    // The group whose id is groupId among this node's own groups, or null.
    LayoutNode* FindGroup(uint32_t groupId) const;

    uint32_t id = 0;
    uint32_t recordCount = 0;
    ControlRecord* records = nullptr;
    uint32_t groupCount = 0;
    LayoutNode** groups = nullptr;
    char bndName[256];
};
