// field_var.h: a screen variable over a field of a record buffer.
//
// The screen services read and write a field's value through screen::Var;
// FieldVar ties that interface to one field of a data file's record buffer,
// so an entry or display field edits the record in place. A string field is
// read and written as text (all its bytes, blank-padded), a packed decimal
// field as a number (a number stored is rounded to the field's decimals).
//
// The adapter keeps a reference to the Field, not a copy, so a FieldVar
// defined at namespace scope may name a Field defined in another file.
#pragma once

#include <string>
#include <string_view>

#include "services/data/data_ops.h"
#include "services/screen/screen.h"

namespace app {

class FieldVar : public screen::Var {
 public:
  // REQUIRES: `field` outlives this object.
  constexpr explicit FieldVar(const data::Field& field) : field_(&field) {}

  std::string text() const override { return field_->str(); }
  void set_text(std::string_view s) override { field_->set(s); }
  double number() const override { return field_->num(); }
  void set_number(double v) override { field_->set(v); }

 private:
  const data::Field* field_;
};

}  // namespace app
