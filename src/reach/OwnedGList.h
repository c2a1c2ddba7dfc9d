#pragma once

#include <glib.h>

// Holds a GList and frees its cells at the end; given `freeData`, each cell's data too.
class OwnedGList {
public:
    explicit OwnedGList(GDestroyNotify freeData = nullptr) : freeData_(freeData) {}
    ~OwnedGList() {
        if (freeData_)
            g_list_free_full(list_, freeData_);
        else
            g_list_free(list_);
    }
    OwnedGList(const OwnedGList&) = delete;
    OwnedGList& operator=(const OwnedGList&) = delete;

    void Append(gpointer data) { list_ = g_list_append(list_, data); }
    GList* get() const { return list_; }
    // For a call that hands over a list it made.
    GList** out() { return &list_; }

private:
    GList* list_ = nullptr;
    GDestroyNotify freeData_;
};
