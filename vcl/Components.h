// Components: objects with a name, an owner that destroys them, and a state that says
// whether they are being read from a stored description, destroyed, or in the design state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Classes.h"

namespace vcl {

enum TComponentStateFlag : std::uint32_t {
    csLoading = 1u << 0,    // properties are being read from a stored description
    csReading = 1u << 1,    // the reader is applying this component's properties right now
    csDestroying = 1u << 2, // the destructor has started
    csDesigning = 1u << 3,  // the design state (SetDesigning)
};
using TComponentState = std::uint32_t;

enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
public:
    // The owner (may be none) takes the new component into its list and destroys it with
    // itself: `new TTimer(form)` hands the timer to the form.
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    const char* ClassName() const override { return "TComponent"; }

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const;
    TComponent* FindComponent(const std::string& name) const;
    // Moves a component into this one's list (out of its previous owner's).
    void InsertComponent(TComponent* component);
    // Takes a component out of the list without destroying it; it then has no owner.
    void RemoveComponent(TComponent* component);
    // Destroys the owned components, last first.
    void DestroyComponents();

    const std::string& Name() const { return name_; }
    void SetName(const std::string& value) { name_ = value; }

    TComponentState ComponentState() const { return state_; }
    bool HasState(TComponentStateFlag flag) const { return (state_ & flag) != 0; }

    // The stored-description reader: BeginLoading marks this component and all it owns as
    // loading; EndLoading sends each of them (owned ones first) the Loaded notification.
    void BeginLoading();
    void EndLoading();
    // Switches the design state on or off for this component and all it owns: shown even when
    // invisible, the image controls with an outline. The program has no designer and never
    // sets it; it is the platform's state that the layer's controls answer to.
    void SetDesigning(bool value);
    // Marks the component as being destroyed; the destructor also does this first, and a
    // subclass destructor calls it before it tears its own state down.
    void Destroying() { state_ |= csDestroying; }

    // A link between two components that need not own each other (a control and its popup
    // menu): when either is destroyed, the other gets Notification(it, opRemove). Each
    // FreeNotification call adds one link and each RemoveFreeNotification takes one away, so
    // two relations between the same pair do not cancel each other.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

protected:
    // The stored properties have all been applied; the base clears csLoading.
    virtual void Loaded();
    // Another component was put into or taken out of this one's list.
    virtual void Notification(TComponent* component, TOperation operation);

private:
    TComponent* owner_ = nullptr;
    // Owned components: destroyed by this one unless taken out first.
    std::vector<std::unique_ptr<TComponent>> components_;
    // The other ends of the free-notification links, one entry per link.
    std::vector<TComponent*> freeNotifies_;
    std::string name_;
    TComponentState state_ = 0;
};

} // namespace vcl
