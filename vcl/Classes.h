// Core classes of the component layer: objects, persistent objects, streams,
// string lists and reference-counted shared data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vcl/SysUtils.h"

// Test seam. A class in a public header of the component layer, the support code or the
// control keeps the members that only tests and benchmarks call (state they observe, hooks
// they drive) in one block, the last of the class's public part, opened by the line
//     // ---- test seam (see vcl/Classes.h) ----
// The program never calls a member below that line; whatever it calls stays above it.

namespace vcl {

class TObject {
public:
    virtual ~TObject() = default;
    virtual const char* ClassName() const { return "TObject"; }
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// An object that can copy itself to and from others of its family.
class TPersistent : public TObject {
public:
    const char* ClassName() const override { return "TPersistent"; }
    // Copies from source; the base asks source to copy itself into this object.
    virtual void Assign(const TPersistent* source);

protected:
    // The base refuses with EConvertError "Cannot assign a X to a Y".
    virtual void AssignTo(TPersistent* dest) const;
    [[noreturn]] void AssignError(const TPersistent* source) const;
};

enum class TSeekOrigin { Beginning, Current, End };

class TStream : public TObject {
public:
    const char* ClassName() const override { return "TStream"; }
    // Reads or writes up to count bytes; returns how many were moved.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::Beginning); }
    virtual std::int64_t Size();
    virtual void SetSize(std::int64_t size);

    // Exact reads and writes: EReadError / EWriteError when short.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);
    // Copies exactly count bytes from source (count 0: the whole source).
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    const char* ClassName() const override { return "TMemoryStream"; }

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(size_); }
    void SetSize(std::int64_t size) override;

    void Clear();
    // Room for at least capacity bytes, so writes up to that size do not reallocate.
    void SetCapacity(std::int64_t capacity);
    const std::uint8_t* Memory() const { return data_.data(); }
    std::uint8_t* Memory() { return data_.data(); }
    // path is UTF-8.
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path) const;

private:
    // Keeps the capacity apart from the size so appends do not reallocate every time.
    void Reserve(std::size_t capacity);
    std::vector<std::uint8_t> data_;
    std::size_t size_ = 0;
    std::size_t position_ = 0;
};

// A read-only stream over bytes someone else owns (embedded resources, test fixtures).
class TBytesStream : public TStream {
public:
    TBytesStream(const void* data, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(size_); }
    const std::uint8_t* Memory() const { return data_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

class TStringList : public TPersistent {
public:
    const char* ClassName() const override { return "TStringList"; }
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Strings(int index) const;
    void Add(std::string s) { items_.push_back(std::move(s)); }
    void Clear() { items_.clear(); }
    const std::vector<std::string>& Items() const { return items_; }
    void Assign(const TPersistent* source) override;

private:
    std::vector<std::string> items_;
};

// Image data shared by several graphics: freed when the last holder drops it.
class TSharedImage {
public:
    TSharedImage() = default;
    TSharedImage(const TSharedImage&) = delete;
    TSharedImage& operator=(const TSharedImage&) = delete;

    void Reference() { ++refCount_; }
    void Release();
    int RefCount() const { return refCount_; }

protected:
    virtual ~TSharedImage() = default;
    // Called once the count reaches zero, just before the object is destroyed.
    virtual void FreeHandle() = 0;

private:
    int refCount_ = 0;
};

// A counted reference to a TSharedImage descendant.
template <class T>
class TSharedRef {
public:
    TSharedRef() = default;
    explicit TSharedRef(T* p) : p_(p) {
        if (p_)
            p_->Reference();
    }
    TSharedRef(const TSharedRef& other) : TSharedRef(other.p_) {}
    TSharedRef(TSharedRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    TSharedRef& operator=(TSharedRef other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~TSharedRef() { reset(); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// File names travel as UTF-8 strings; this makes the platform's path of one.
std::filesystem::path PathFromUtf8(const std::string& utf8);

// Classes known to the streaming system by name.
void RegisterPersistentClass(const char* name);
bool IsClassRegistered(const std::string& name);

} // namespace vcl
