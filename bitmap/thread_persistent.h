// TThreadPersistent (object lock, update counting, change notification) and
// TCustomMap (width, height and the resize protocol): the bases of TBitmap32.
#pragma once

#include <cstdint>

#include "platform/base/object.h"
#include "platform/base/sync.h"

namespace picture {

using platform::TNotifyEvent;
using platform::TObject;
using platform::TPersistent;

class TThreadPersistent : public TPersistent {
public:
    TThreadPersistent();
    ~TThreadPersistent() override;
    const char* ClassName() const override { return "TThreadPersistent"; }

    void BeginUpdate() { ++UpdateCount_; }
    // Raises EAssertionFailed "Unpaired TThreadPersistent.EndUpdate" when no
    // bracket is open; never sends the notifications suppressed meanwhile.
    void EndUpdate();
    // Calls OnChange with this object unless an update bracket is open.
    virtual void Changed();
    void Lock();
    void Unlock();

    int32_t LockCount() const { return LockCount_; }
    int32_t UpdateCount() const { return UpdateCount_; }

    TNotifyEvent OnChange;

protected:
    platform::TRTLCriticalSection ObjectLock;
    int32_t LockCount_ = 0;
    int32_t UpdateCount_ = 0;
};

class TCustomMap : public TThreadPersistent {
public:
    const char* ClassName() const override { return "TCustomMap"; }

    int32_t Width() const { return Width_; }
    int32_t Height() const { return Height_; }
    // Negative sizes are taken as 0. True when the size changed; then
    // ChangeSize, Changed and Resized run in that order.
    virtual bool SetSize(int32_t NewWidth, int32_t NewHeight);
    void SetWidth(int32_t NewWidth) { SetSize(NewWidth, Height_); }
    void SetHeight(int32_t NewHeight) { SetSize(Width_, NewHeight); }
    virtual void Delete() { SetSize(0, 0); }
    virtual bool Empty() const { return Width_ == 0 || Height_ == 0; }
    // Copies the size of a map, a platform picture or a platform control; nil
    // empties; any other object raises "Can't set size from '<class>'".
    bool SetSizeFrom(TPersistent* Source);
    // Calls OnResize with this object (not affected by UpdateCount).
    virtual void Resized();

    TNotifyEvent OnResize;

protected:
    virtual void ChangeSize(int32_t& Width, int32_t& Height, int32_t NewWidth, int32_t NewHeight);

    int32_t Height_ = 0;
    int32_t Width_ = 0;
};

// Start-up and shut-down of the module-wide LockCountGuard.
void InitializeLockCountGuard();
void FinalizeLockCountGuard();

}  // namespace picture
