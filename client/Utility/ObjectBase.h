#pragma once
// Root of every long-lived object: a node of an intrusive doubly linked list
// with four virtual operations. ObjectList chains such nodes.
#include <cstdint>

class ObjectList;

class ObjectBase {
public:
    ObjectBase() = default;
    // A node that is deleted leaves the list it stands in, so no list keeps a
    // pointer to a dead object.
    virtual ~ObjectBase();
    virtual int Release() { return 0; }
    virtual const char* GetName() { return nullptr; }
    virtual uint32_t GetId() { return 0; }

    ObjectBase(const ObjectBase&) = delete;
    ObjectBase& operator=(const ObjectBase&) = delete;

    ObjectBase* prev = nullptr;
    ObjectBase* next = nullptr;
    int32_t key = 0;
    // The list that holds this node, if any (kept so the node can leave it).
    ObjectList* ownerList = nullptr;
};

class ObjectList : public ObjectBase {
public:
    ObjectList() = default;
    // Does not delete the nodes; it only unchains them.
    ~ObjectList() override;
    // Pops every node, releases it (slot 1) and deletes it. Returns 0.
    int Release() override { return Clear(); }
    virtual int Clear();

    // Appends the node. A node already in this list stays where it is; a node
    // in another list leaves that one first.
    void Add(ObjectBase* node);
    ObjectBase* PopFront();
    // Unlinks the node when it stands in this list; otherwise does nothing.
    void Remove(ObjectBase* node);
    bool Contains(const ObjectBase* node) const { return node && node->ownerList == this; }

    ObjectBase* first = nullptr;
    ObjectBase* last = nullptr;
    int32_t count = 0;
};

class ComponentList : public ObjectList {
public:
    void AddComponent(ObjectBase* node) { Add(node); }
};
