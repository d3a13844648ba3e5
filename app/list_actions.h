// list_actions.h: what the distance list does with the pairs it shows.
//
// Ins adds a pair, Enter (or Ctrl-Enter) changes the highlighted one, Del
// deletes it. Each runs the location pair form UPD_DIST, which the list tells
// what to do through ACTION (1 add, 2 change, 3 delete) and the DIST record
// buffer; the form sets ACTION to 0 once it has written or deleted the
// record. The list then rebuilds its page around the result. An empty list
// opens the form for a first pair at once.
#pragma once

namespace list {

void add_pair();
void change_pair();
void delete_pair();
// Opens the form for a new pair and shows the first page. Returns false when
// the file still holds no pair in name order.
bool empty_file();

// Shows the page that starts with the pair NEW_PTR (the pair in the buffer
// when NEW_PTR is 0), or the last page when fewer than 17 pairs follow it.
void find_record();
// Rebuilds the page from the pair that was first on it.
void same_page();

}  // namespace list
