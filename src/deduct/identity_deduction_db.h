#pragma once
// The deduction's rows on the identity database connection.
#include "deduct/deduction_db.h"
#include "verify/identity_db.h"

namespace varnok::deduct {

class IdentityDeductionDb final : public DeductionDb {
 public:
  explicit IdentityDeductionDb(verify::CIdentityDb& db) : db_(db) {}
  Outcome Run(const Job& job, bool connect, const char* label) override;
  bool Connected() const override { return db_.DbConnected(); }

 private:
  verify::CIdentityDb& db_;
};

}  // namespace varnok::deduct
