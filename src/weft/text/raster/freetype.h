#pragma once

struct FT_LibraryRec_;

namespace weft::text {

/// An instance of FreeType, for one thread at a time. It must outlive all that is made from it.
class FreeType {
 public:
  FreeType();
  FreeType(const FreeType&) = delete;
  FreeType& operator=(const FreeType&) = delete;
  ~FreeType();

  FT_LibraryRec_* get() const { return library_; }

 private:
  FT_LibraryRec_* library_ = nullptr;
};

}  // namespace weft::text
