/*
 * Maintains the ownership tree of components and the two-way notification links between them. Each
 * owner holds its components through unique_ptr while they point back with owner_, so both sides
 * must change together, and destruction works from either end. Loading and design state spread
 * down the tree by recursion, and Notification tells a component when its list or a linked
 * component changes.
 */
#include "vcl/Components.h"

#include <algorithm>

namespace vcl {

TComponent::TComponent(TComponent* owner) {
    // The owner's opInsert notification arrives while only the TComponent part of this object is
    // constructed, so its handler must not use it as a subclass yet.
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    // The linked components hear of the end first, while this one's components still exist.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        // Removes every entry for the pair on both sides before notifying, so two links give one
        // notification and neither side keeps a pointer to the other.
        std::erase(freeNotifies_, other);
        std::erase(other->freeNotifies_, this);
        other->Notification(this, TOperation::opRemove);
    }
    // In this destructor virtual calls no longer reach the subclass, so one that must see these
    // removals has to call DestroyComponents from its own destructor.
    DestroyComponents();
    if (owner_)
        owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount())
        RaiseListIndexError(index);
    return components_[static_cast<std::size_t>(index)].get();
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    // Unnamed components all have an empty name, so a search for it would return an arbitrary one.
    if (name.empty())
        return nullptr;
    for (const auto& c : components_)
        if (c->name_ == name)
            return c.get();
    return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
    if (!component || component->owner_ == this)
        return;
    // The old owner must let go first, or two unique_ptrs would own the same component.
    if (component->owner_)
        component->owner_->RemoveComponent(component);
    components_.emplace_back(component);
    component->owner_ = this;
    Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    // The pointer is released before the entry is erased, since erasing a live unique_ptr would
    // destroy the component.
    auto it = std::find_if(components_.begin(), components_.end(),
                           [&](const auto& c) { return c.get() == component; });
    if (it == components_.end())
        return;
    // The caller (or the component's own destructor) now decides its fate.
    static_cast<void>(it->release());
    components_.erase(it);
    component->owner_ = nullptr;
    Notification(component, TOperation::opRemove);
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        // Out of the list first, so its destructor finds nothing to remove.
        std::unique_ptr<TComponent> last = std::move(components_.back());
        components_.pop_back();
        last->owner_ = nullptr;
        // The component is still whole during this call; it is destroyed when last leaves scope at
        // the end of the pass.
        Notification(last.get(), TOperation::opRemove);
    }
}

void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this)
        return;
    freeNotifies_.push_back(component);
    component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    // Erases a single entry, so after two FreeNotification calls one removal leaves one link on
    // each side.
    auto unlink = [](std::vector<TComponent*>& list, TComponent* c) {
        if (auto it = std::find(list.begin(), list.end(), c); it != list.end())
            list.erase(it);
    };
    if (!component || component == this)
        return;
    unlink(freeNotifies_, component);
    unlink(component->freeNotifies_, this);
}

void TComponent::BeginLoading() {
    state_ |= csLoading;
    for (const auto& c : components_)
        c->BeginLoading();
}

void TComponent::EndLoading() {
    // Loaded may create or destroy components: walk a snapshot of the current list.
    std::vector<TComponent*> owned;
    for (const auto& c : components_)
        owned.push_back(c.get());
    // A snapshot pointer may already be dangling, so it is only compared until it is found in the
    // current list. Components added meanwhile are not visited.
    for (TComponent* c : owned)
        if (std::any_of(components_.begin(), components_.end(),
                        [&](const auto& p) { return p.get() == c; }))
            c->EndLoading();
    Loaded();
}

void TComponent::SetDesigning(bool value) {
    if (value)
        state_ |= csDesigning;
    else
        state_ &= ~static_cast<TComponentState>(csDesigning);
    for (const auto& c : components_)
        c->SetDesigning(value);
}

void TComponent::Loaded() {
    // An override of Loaded must call this one, or csLoading stays set.
    state_ &= ~static_cast<TComponentState>(csLoading | csReading);
}

void TComponent::Notification(TComponent*, TOperation) {}

} // namespace vcl
