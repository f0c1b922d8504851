/*
 * Implements the per-object lock, update brackets and change notification of TThreadPersistent,
 * and the size protocol of TCustomMap. Every object's LockCount is changed under the one
 * module-wide LockCountGuard, while waiting happens on the object's own ObjectLock. Before
 * InitializeLockCountGuard or after FinalizeLockCountGuard the counts change without the guard.
 * TCustomMap::SetSize normalises the size, then calls the virtual ChangeSize, Changed and Resized
 * in that order.
 */
#include "bitmap/thread_persistent.h"

#include "platform/base/errors.h"
#include "platform/gdi/control.h"
#include "platform/pictures/graphics.h"

namespace picture {

namespace {
// Guards every change of any object's LockCount. Held only for the increment
// or decrement, never while waiting for an object's lock.
platform::TRTLCriticalSection* LockCountGuard = nullptr;
}  // namespace

// A second call finds the guard already made and does nothing.
void InitializeLockCountGuard() {
    if (LockCountGuard == nullptr) {
        LockCountGuard = new platform::TRTLCriticalSection;
        platform::InitializeCriticalSection(*LockCountGuard);
    }
}

void FinalizeLockCountGuard() {
    if (LockCountGuard != nullptr) {
        platform::DeleteCriticalSection(*LockCountGuard);
        delete LockCountGuard;
        LockCountGuard = nullptr;
    }
}

TThreadPersistent::TThreadPersistent() { platform::InitializeCriticalSection(ObjectLock); }

TThreadPersistent::~TThreadPersistent() { platform::DeleteCriticalSection(ObjectLock); }

void TThreadPersistent::EndUpdate() {
    if (UpdateCount_ <= 0) throw platform::EAssertionFailed("Unpaired TThreadPersistent.EndUpdate");
    --UpdateCount_;
}

void TThreadPersistent::Changed() {
    if (UpdateCount_ == 0 && OnChange) OnChange(this);
}

// The count rises before the wait on ObjectLock, so LockCount includes threads still waiting, not
// only the holder.
void TThreadPersistent::Lock() {
    if (LockCountGuard != nullptr) platform::EnterCriticalSection(*LockCountGuard);
    ++LockCount_;
    if (LockCountGuard != nullptr) platform::LeaveCriticalSection(*LockCountGuard);
    platform::EnterCriticalSection(ObjectLock);
}

// Releases the object first, then lowers the count, mirroring Lock.
void TThreadPersistent::Unlock() {
    platform::LeaveCriticalSection(ObjectLock);
    if (LockCountGuard != nullptr) platform::EnterCriticalSection(*LockCountGuard);
    --LockCount_;
    if (LockCountGuard != nullptr) platform::LeaveCriticalSection(*LockCountGuard);
}

// Example: SetSize(-5, 10) on a 0x10 map becomes (0, 10), equals the current size, and returns
// false with no notification.
bool TCustomMap::SetSize(int32_t NewWidth, int32_t NewHeight) {
    if (NewWidth < 0) NewWidth = 0;
    if (NewHeight < 0) NewHeight = 0;
    if (NewWidth == Width_ && NewHeight == Height_) return false;
    ChangeSize(Width_, Height_, NewWidth, NewHeight);
    Changed();
    Resized();
    return true;
}

// The base form only stores the new size; an override must set Width and Height itself.
void TCustomMap::ChangeSize(int32_t& Width, int32_t& Height, int32_t NewWidth, int32_t NewHeight) {
    Width = NewWidth;
    Height = NewHeight;
}

void TCustomMap::Resized() {
    if (OnResize) OnResize(this);
}

bool TCustomMap::SetSizeFrom(TPersistent* Source) {
    if (auto* map = dynamic_cast<TCustomMap*>(Source)) return SetSize(map->Width(), map->Height());
    if (auto* graphic = dynamic_cast<platform::TGraphic*>(Source))
        return SetSize(graphic->Width(), graphic->Height());
    if (auto* control = dynamic_cast<platform::TControl*>(Source))
        return SetSize(control->Width(), control->Height());
    // A null Source fails every dynamic_cast above and reaches this line.
    if (Source == nullptr) return SetSize(0, 0);
    throw platform::Exception(std::string("Can't set size from '") + Source->ClassName() + "'");
}

}  // namespace picture
