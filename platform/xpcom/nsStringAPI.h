// Host string objects. The host owns the string and its storage; a
// component fills it through NS_StringSetData, which calls the host's own
// Assign, so no memory crosses between the two libraries.
#pragma once
#include <cstddef>
#include <string>

#include "platform/xpcom/nscore.h"

// The abstract UTF-16 string that interface methods take as an out text.
class nsAString {
 public:
  virtual void Assign(const PRUnichar* data, size_t length) = 0;
  virtual const PRUnichar* Data() const = 0;
  virtual size_t Length() const = 0;

 protected:
  ~nsAString() = default;
};

// The host's concrete string.
class nsString final : public nsAString {
 public:
  nsString() = default;
  explicit nsString(std::u16string text) : text_(std::move(text)) {}
  void Assign(const PRUnichar* data, size_t length) override { text_.assign(data, length); }
  const PRUnichar* Data() const override { return text_.c_str(); }
  size_t Length() const override { return text_.size(); }
  const std::u16string& str() const { return text_; }

 private:
  std::u16string text_;
};

// Sets the string to `length` code units of `data`; PR_UINT32_MAX (the -1 of
// callers) takes the text up to its terminating NUL. A null `data` makes the
// string empty.
nsresult NS_StringSetData(nsAString& str, const PRUnichar* data,
                          PRUint32 length = PR_UINT32_MAX);
// The string's text (NUL-terminated) and its length.
PRUint32 NS_StringGetData(const nsAString& str, const PRUnichar** data);
