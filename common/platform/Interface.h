#pragma once
// The reference-counted interface convention shared by every module: three reference-counting
// slots first, then the operations in their documented slot order. Operations return an int32_t
// status (0 = done) and give their result through one last out pointer.
#include <atomic>
#include <cstdint>
#include <cstring>

namespace mvgb {

struct Guid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  bool operator==(const Guid& other) const { return std::memcmp(this, &other, sizeof(Guid)) == 0; }
};

inline constexpr int32_t S_OK_ = 0;
inline constexpr int32_t E_NOINTERFACE_ = static_cast<int32_t>(0x80004002u);
inline constexpr int32_t E_POINTER_ = static_cast<int32_t>(0x80004003u);
inline constexpr int32_t E_FAIL_ = static_cast<int32_t>(0x80004005u);

inline constexpr Guid IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknownBase {
 public:
  virtual int32_t QueryInterface(const Guid& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
 protected:
  ~IUnknownBase() = default;  // objects die through Release only
};

/// Implements the three reference-counting slots for a class deriving from interface I.
/// The object starts with a count of zero; the first holder calls AddRef.
template <class I>
class TInterfacedObject : public I {
 public:
  int32_t QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER_;
    if (iid == IID_IUnknown || iid == InterfaceId()) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK_;
    }
    *out = nullptr;
    return E_NOINTERFACE_;
  }
  uint32_t AddRef() override { return ++FRefCount; }
  uint32_t Release() override {
    const uint32_t left = --FRefCount;
    if (left == 0) delete this;
    return left;
  }
 protected:
  virtual ~TInterfacedObject() = default;
  /// The interface's identifier; interfaces without one answer only IID_IUnknown.
  virtual Guid InterfaceId() const { return IID_IUnknown; }
 private:
  std::atomic<uint32_t> FRefCount{0};
};

/// A smart reference: AddRef on copy, Release on destruction.
template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(I* p) : FPtr(p) { if (FPtr) FPtr->AddRef(); }  // NOLINT: implicit like a Delphi interface
  ComPtr(const ComPtr& o) : ComPtr(o.FPtr) {}
  ComPtr(ComPtr&& o) noexcept : FPtr(o.FPtr) { o.FPtr = nullptr; }
  ~ComPtr() { Reset(); }
  ComPtr& operator=(ComPtr o) noexcept { std::swap(FPtr, o.FPtr); return *this; }
  /// Takes over a reference the caller already owns (an out parameter filled by a module).
  static ComPtr Attach(I* p) { ComPtr r; r.FPtr = p; return r; }
  void Reset() { if (FPtr) { FPtr->Release(); FPtr = nullptr; } }
  I* Get() const { return FPtr; }
  I* operator->() const { return FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
 private:
  I* FPtr = nullptr;
};

}  // namespace mvgb
