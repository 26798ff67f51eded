/*
 * Keeps intrusive list membership consistent: every link change goes through ObjectList, which
 * updates prev, next, ownerList and count together, and a node being destroyed unlinks itself
 * through ownerList.
 */
#include "Utility/ObjectBase.h"

ObjectBase::~ObjectBase()
{
    if (ownerList) ownerList->Remove(this);
}

ObjectList::~ObjectList()
{
    ObjectBase* n = first;
    while (n) {
        ObjectBase* nx = n->next;
        // The nodes outlive the list, so each one loses its back pointer; otherwise its destructor
        // would later call Remove on a destroyed list.
        n->prev = n->next = nullptr;
        n->ownerList = nullptr;
        n = nx;
    }
    first = last = nullptr;
    count = 0;
}

void ObjectList::Add(ObjectBase* node)
{
    // A list is itself an ObjectBase, so it must not be chained into itself.
    if (!node || node == this) return;
    if (node->ownerList == this) return;
    if (node->ownerList) node->ownerList->Remove(node);
    node->prev = last;
    node->next = nullptr;
    if (last) last->next = node;
    else first = node;
    last = node;
    node->ownerList = this;
    ++count;
}

ObjectBase* ObjectList::PopFront()
{
    if (count == 0 || !first) return nullptr;
    ObjectBase* n = first;
    first = n->next;
    if (first) first->prev = nullptr;
    else last = nullptr;
    n->prev = n->next = nullptr;
    n->ownerList = nullptr;
    --count;
    return n;
}

void ObjectList::Remove(ObjectBase* node)
{
    if (count == 0 || !node || node->ownerList != this) return;
    if (node->prev) node->prev->next = node->next;
    else first = node->next;
    if (node->next) node->next->prev = node->prev;
    else last = node->prev;
    node->prev = node->next = nullptr;
    node->ownerList = nullptr;
    --count;
}

int ObjectList::Clear()
{
    // The loop ends on count rather than on first, so it relies on count matching the chain;
    // Release runs on the already unlinked node before delete.
    while (count != 0) {
        ObjectBase* n = PopFront();
        if (n) {
            n->Release();
            delete n;
        }
    }
    return 0;
}
