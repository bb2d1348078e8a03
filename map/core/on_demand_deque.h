// A deque that takes no memory until its first element. A cell record keeps
// a list for every kind of element, and in a run most of them stay empty;
// an empty standard deque already holds a block of its own (over half a
// kilobyte), which would make a record cost kilobytes however little it
// held. Elements keep their addresses as they are added at the end, as in a
// deque. A list is moved, never copied.
#pragma once
#include <cstddef>
#include <deque>
#include <memory>
#include <utility>

template <class T>
class OnDemandDeque {
 public:
  using Deque = std::deque<T>;
  using iterator = typename Deque::iterator;
  using const_iterator = typename Deque::const_iterator;

  OnDemandDeque() = default;
  OnDemandDeque(OnDemandDeque&&) noexcept = default;
  OnDemandDeque& operator=(OnDemandDeque&&) noexcept = default;

  bool empty() const { return !d_ || d_->empty(); }
  size_t size() const { return d_ ? d_->size() : 0; }

  // An empty list's iterators are the value-initialised ones, which compare
  // equal and are zero apart.
  iterator begin() { return d_ ? d_->begin() : iterator(); }
  iterator end() { return d_ ? d_->end() : iterator(); }
  const_iterator begin() const { return d_ ? d_->cbegin() : const_iterator(); }
  const_iterator end() const { return d_ ? d_->cend() : const_iterator(); }

  T& operator[](size_t i) { return (*d_)[i]; }
  T& front() { return d_->front(); }
  T& back() { return d_->back(); }

  void push_back(const T& value) { Get().push_back(value); }
  void push_back(T&& value) { Get().push_back(std::move(value)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return Get().emplace_back(std::forward<Args>(args)...);
  }
  // Gives the memory back: the list is as new.
  void clear() { d_.reset(); }
  void swap(OnDemandDeque& other) noexcept { d_.swap(other.d_); }

 private:
  Deque& Get() {
    if (!d_) d_ = std::make_unique<Deque>();
    return *d_;
  }
  std::unique_ptr<Deque> d_;
};
