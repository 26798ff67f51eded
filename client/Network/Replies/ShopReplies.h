#pragma once
// The replies of the shop, the inventory, the payment pages and the gift
// pager (the 5000 family): balances and bag contents after a purchase (5001,
// 5003, 5014, 5029), bought songs (5011), item operations (5005, 5024),
// pending gifts (5018), song lists (5027), the pass (5026) and the empty
// acknowledgement (5016).
//
// Each reads its body whole before it changes anything: a body that turns bad
// changes nothing and posts nothing. Texts are cut at their fields and read
// on to their terminator.
class Packet;

void OnAccountRefresh(Packet& p);  // 5001
void OnCoinsResult(Packet& p);     // 5003
void OnItemOperation(Packet& p);   // 5005
void OnSongsBought(Packet& p);     // 5011
void OnCashBalance(Packet& p);     // 5014
void OnAcknowledged(Packet& p);    // 5016
void OnPendingGifts(Packet& p);    // 5018
void OnItemResult(Packet& p);      // 5024
void OnPass(Packet& p);            // 5026
void OnShopSongList(Packet& p);    // 5027
void OnCoinBalance(Packet& p);     // 5029
