/* The card reader library: a virtual contactless reader, or a PC/SC reader
 * with MIFARE Classic cards. Integers are 32-bit, money is in fen, texts are
 * zero-terminated in the system code page (GBK).
 *
 * Which reader (RWD_Open reads it each time it is called): the hand-set key
 * Reader of section SysMode of the settings file. Empty, absent or "virtual"
 * (the default): the virtual reader. "pcsc": the PC/SC reader at position
 * IDXComm (section AUTOINPUT, 0 first) of pcscd's reader list. Any other
 * text: the PC/SC reader whose name begins with that text.
 *
 * The virtual reader: a reader is a folder, a card on it is a card file in
 * that folder.
 *   settings file  <system dir>/ZaviVU.Ini; the system dir is VARNOK_SYSTEM_DIR,
 *                  else $XDG_CONFIG_HOME/varnok, else ~/.config/varnok
 *   base folder    key ReaderDir of section SysMode when set, else the
 *                  environment variable VARNOK_READER_DIR when set, else
 *                  <system dir>/readers
 *   the reader     <base>/<IDXComm>, IDXComm of section AUTOINPUT (0 when
 *                  absent); a missing folder is an unplugged reader
 *   the card       the file "card" in the reader folder, UTF-8 key=value lines
 *                  (tools/card/README.md); varnok-card puts cards there
 * The library also keeps "samtrade" (last SAM trade number given out) and
 * "beeps" (one line per RWD_Beep) in the reader folder.
 *
 * A card reads only under the set-up it was issued for (SysID and CardKey of
 * SetSysWorkMode; a card file without a cardkey line was issued for the
 * built-in default key). A malformed card file is a card whose read fails
 * with a text naming the fault. Reads, purse reads and debits act on the card
 * FindCard last reported; a card taken off or exchanged since has gone.
 *
 * The PC/SC reader: the card layout, the keys (from CardKey and CardMode) and
 * the areas at Addr0-Addr2 are in libs/travik/README.md. FindCard gives 1 for
 * a card and its UID as the serial (the four UID bytes as a big-endian
 * number: UID 1A 2B 3C 4D is 0x1A2B3C4D); a card left on the reader stays
 * the same card, one taken off is gone. GetSamTermId gives 9 (no SAM). The
 * SAM trade number counter is <system dir>/pcsc-samtrade. No call waits for
 * the reader longer than about 0.8 s: one that does fails with "读卡器无响应"
 * (result 1), and every call fails at once so until the reader answers again.
 * A debit writes the purse, reads it back and compares; result 10 when the
 * card went away (or stopped answering) after the write was sent and before
 * the read-back confirmed it (the TAC and trade number are given out then as
 * well).
 *
 * Results: 0 success; 1 no reader open (or it does not answer); 2 no card /
 * card gone; 3 malformed card file / card data; 4 card of another set-up (or a
 * set-up the card cannot hold); 5 the card's own failure text; 6 bad
 * argument; 7 debit refused (amount <= 0 or above the balance, application
 * text not the card's, or a card file the debit would make unreadable, such
 * as one grown past the size limit, or a purse count at its limit); 8 file or
 * card error (nothing taken); 9 no SAM terminal id (card type not 8, the 8
 * bytes are zeroed); 10 the debit's outcome is unknown (PC/SC: the card
 * left after the write was sent; read the card again to see whether it
 * was debited). FindCard gives -1 without an open reader (or one that does
 * not answer).
 *
 * Every call is serialised by one lock inside; the texts handed in are
 * copied. */
#ifndef TRAVIK_H
#define TRAVIK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TRAVIK_API __attribute__((visibility("default")))

/* Reader set-up handed to SetSysWorkMode. Words and pointers follow the
 * platform's pointer width (88 bytes with 32-bit pointers). */
typedef struct ReaderSetup {
  int32_t Addr0;        /* basic-area address */
  int32_t Addr1;        /* amount-area address */
  int32_t Addr2;        /* extended-area address */
  int32_t Reserved[14]; /* each 255 */
  int32_t CardMode;     /* 2 one key per sector, 1 one key per card, 0 common key */
  int32_t Zero;
  int32_t SysID;        /* card-system id */
  const char* CardKey;  /* card key text */
  const char* SetupCode;/* six-digit set-up text */
} ReaderSetup;

/* Text buffers that CardInfo's slots point at, in slot order. */
typedef struct CardTextArea {
  char CardAsn[22];   /* card application text */
  char Text80[8];
  char Text84[64];
  char Text88[8];
  char Text92[22];
  char Text96[10];
  char Text108[18];
  char Text124[6];
  char Name[22];
  char OutId[22];     /* student or staff number */
  char IdCardNo[20];  /* identity-card number */
  char Barcode[22];   /* library barcode */
  char Text148[12];
  char Text152[8];
  char Text156[8];
  char Text160[12];
  char Text164[12];
  char Text168[12];
  char FailureText[128];
} CardTextArea;

/* One card's record. The first sixteen words are 32-bit integers; from the
 * seventeenth on every word is pointer-sized (184 bytes with 32-bit pointers).
 * The caller zero-fills it and points the nineteen slots at a CardTextArea. */
typedef struct CardInfo {
  int32_t Word0;
  int32_t Word1;
  int32_t CardKind;     /* the card identifies its holder when 0 or 2 */
  int32_t Word3;
  int32_t CustomerId;
  int32_t CardNo;
  int32_t CardStatus;   /* 241 = normal */
  int32_t Word7;
  int32_t MedicalType;
  int32_t SequenceNo;
  int32_t Word10;
  int32_t TotalAmount;  /* fen */
  int32_t Word12;
  int32_t Word13;
  int32_t Word14;
  int32_t Word15;
  char* CardAsn;        /* 22 */
  intptr_t Word17;
  intptr_t Word18;
  intptr_t Word19;
  char* Text80;         /* 8 */
  char* Text84;         /* 64 */
  char* Text88;         /* 8 */
  char* Text92;         /* 22 */
  char* Text96;         /* 10 */
  intptr_t Word25;
  intptr_t Word26;
  char* Text108;        /* 18 */
  intptr_t Word28;
  intptr_t Word29;
  intptr_t Word30;
  char* Text124;        /* 6 */
  intptr_t Word32;
  char* Name;           /* 22 */
  char* OutId;          /* 22 */
  char* IdCardNo;       /* 20 */
  char* Barcode;        /* 22 */
  char* Text148;        /* 12 */
  char* Text152;        /* 8 */
  char* Text156;        /* 8 */
  char* Text160;        /* 12 */
  char* Text164;        /* 12 */
  char* Text168;        /* 12 */
  char* FailureText;    /* 128: why a read failed */
  intptr_t Word44;
  intptr_t Word45;
} CardInfo;

TRAVIK_API int32_t SetFirstRwd(int32_t firstRwd);
TRAVIK_API int32_t SetCompCardType(int32_t compType);
TRAVIK_API int32_t SetSysWorkMode(int32_t mode, const ReaderSetup* setup);
/* 0 = the reader named by the settings' IDXComm is open. */
TRAVIK_API int32_t RWD_Open(void);
TRAVIK_API int32_t RWD_Close(void);
/* >= 1: a card is present, the value is its card type; <= 0: none. */
TRAVIK_API int32_t FindCard(uint32_t* serial);
/* 0 = read; other = failure, the reason in info->FailureText. */
TRAVIK_API int32_t ReadAllCustomerInfo(CardInfo* info);
/* purse 1 = account, 2 = subsidy. 0 = read. */
TRAVIK_API int32_t ReadEPinfo(int32_t purse, int32_t* balance, int32_t* useCount, int32_t* value, int32_t flag);
/* 8-byte SAM terminal id (not zero-terminated). 0 = read. */
TRAVIK_API int32_t GetSamTermId(unsigned char* termId);
/* 0 = debited. */
TRAVIK_API int32_t WriteAccountInfo(int32_t amount, const char* cardAsn, const char* timeText, uint32_t* tac,
                                    uint32_t* samTradeNo, int32_t flag);
TRAVIK_API int32_t WriteSubsidyInfo(int32_t amount, const char* cardAsn, const char* timeText, uint32_t* tac,
                                    uint32_t* samTradeNo, int32_t flag);
TRAVIK_API int32_t RWD_Beep(int32_t ms);

#ifdef __cplusplus
}
#endif

#endif
