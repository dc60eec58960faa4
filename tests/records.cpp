#include "records.h"

namespace records {

std::string block(size_t size) { return std::string(size, '\0'); }

void place(std::string& rec, size_t off, const std::string& bytes) { rec.replace(off, bytes.size(), bytes); }

std::string user(const std::string& shorttext, const std::string& longtext, const std::string& linetext) {
    std::string r = block(v10x::size);
    place(r, v10x::shorttext, shorttext);
    place(r, v10x::longtext, longtext);
    place(r, v10x::linetext, linetext);
    return r;
}

std::string v10x_user(int i, bool usable) {
    std::string r = user("user" + std::to_string(i), usable ? "Long Name" : "", "a line text ");
    place(r, v10x::label(0), "label");
    place(r, v10x::line(0, 0), "line 0");
    return r;
}

std::string v180wb_user(int i) {
    std::string r(v180wb::size, '\0');
    for (size_t k = 0; k < v180wb::size; k++) r[k] = (char)(k + (size_t)i);
    // Its texts where 1.82 reads them, as a user's are.
    place(r, v182::longtext, "Long Name " + std::to_string(i) + std::string(1, '\0'));
    place(r, v182::shorttext, "user" + std::to_string(i) + std::string(1, '\0'));
    return r;
}

std::string v180wb_texts(int i) {
    std::string r = block(v180wb::size);
    place(r, v182::longtext, "Long Name " + std::to_string(i));
    place(r, v182::shorttext, "user" + std::to_string(i));
    place(r, v182::linetext, "a line of text");
    return r;
}

std::string olds(size_t size, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += size == v10x::size ? v10x_user(i, true) : v180wb_user(i);
    return s;
}

std::string converted182(int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        std::string r = block(v182::size);
        place(r, v182::longtext, "user" + std::to_string(i));
        r[v182::mark] = '?';
        s += r;
    }
    return s;
}

std::string hopped(const std::string& old) {
    std::string r = old + block(v182::size - v180wb::size);
    r[v182::mark] = '?';
    return r;
}

}  // namespace records
