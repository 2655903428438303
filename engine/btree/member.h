// Lists of live objects: every handle passed into the layer is looked up on
// its list before it is used, so a stale or foreign pointer is reported and
// never followed. A list owns its objects; the newest is at the head.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

template <class T>
using Member_List = std::vector<std::unique_ptr<T>>;

// Puts a new object at the head of the list; null when memory is short.
template <class T>
T* add_member(Member_List<T>& list) {
  try {
    list.insert(list.begin(), std::make_unique<T>());
    return list.front().get();
  } catch (...) {
    return nullptr;
  }
}

template <class T>
bool is_member(const Member_List<T>& list, const T* obj) {
  if (obj == nullptr) return false;
  return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.get() == obj; });
}

// Unlinks and releases the object; false when it was not on the list.
template <class T>
bool del_member(Member_List<T>& list, const T* obj) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == obj; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}
