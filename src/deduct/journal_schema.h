#pragma once
// The deduction journal's SQLite schema: what marks the file as ours, its
// table and the columns added later.
namespace varnok::deduct::journal_schema {

// "VDJ1": marks the file as ours.
inline constexpr int kApplicationId = 0x56444A31;
inline constexpr int kSchemaVersion = 1;

inline constexpr const char* kColumns =
    "id, state, created, card_serial, TermID, SamCardNo, IsCpuCard, CustomerId, CardNo, CardSn, SumFare, "
    "MngFare, OddFare, OpFare, OpCount, Opdt, WalletType, SamTradeNo, Tac, CardASN, AccCode";

inline constexpr const char* kSchema[] = {
    "CREATE TABLE entry (id INTEGER PRIMARY KEY AUTOINCREMENT, state INTEGER NOT NULL, created TEXT NOT NULL, "
    "changed TEXT NOT NULL, card_serial INTEGER NOT NULL, TermID INTEGER NOT NULL, SamCardNo INTEGER NOT NULL, "
    "IsCpuCard INTEGER NOT NULL, CustomerId INTEGER NOT NULL, CardNo INTEGER NOT NULL, CardSn INTEGER NOT NULL, "
    "SumFare INTEGER NOT NULL, MngFare INTEGER NOT NULL, OddFare INTEGER NOT NULL, OpFare INTEGER NOT NULL, "
    "OpCount INTEGER NOT NULL, Opdt TEXT NOT NULL, WalletType INTEGER NOT NULL, SamTradeNo INTEGER NOT NULL, "
    "Tac INTEGER NOT NULL, CardASN INTEGER NOT NULL, AccCode INTEGER NOT NULL)",
    "CREATE INDEX entry_state ON entry (state, id)",
};

// Added after the first journals were made; nullable, so that rows of
// programs that do not know it stay valid.
inline constexpr const char* kOperatorColumn = "Operator";

}  // namespace varnok::deduct::journal_schema
