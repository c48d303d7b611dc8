// nb_dstring.cpp -- Nb_DString.
//
// Buffers come from new (std::nothrow) so that a failed allocation becomes
// the class's fatal report rather than an exception.  A replacement buffer
// is always filled before the old one goes, so a report made on the way out
// never leaves a freed pointer behind for the destructor.
#include "nb_dstring.h"

#include <cstring>
#include <new>

#include <tcl.h>

// Keeps each string in one heap block that the object owns, and edits or replaces that block.
// Between calls str is non-null and terminated, and strlen(str) is below bufsize; the growth tests
// rely on this. Operations that need room get a block from NewBuffer, which returns a usable
// pointer or ends the process through Fail, so callers need no error path. The length is not
// stored: Length scans for the terminator, so bytes after the first NUL do not count. Mutators
// return the string itself, which lets calls be chained.
const ClassDoc Nb_DString::classdoc("Nb_DString", kc_class_maintainer, "2.0.0", "Jan-1998");

namespace {

const char report_file[] = "ext/nb/dstring";
const char no_memory[] = "No memory";
const char null_pointer[] = "Null pointer passed (cptr)";

// Report sites: the logged method texts and line numbers stay fixed so
// that reports read the same from one release to the next.
struct ReportSite {
    const char* method;
    int line;
};
const ReportSite site_empty = {"Empty", 33};
const ReportSite site_from_text = {"Nb_DString(const char *cptr)", 52};
const ReportSite site_copy = {"Nb_DString(const String &)", 63};
const ReportSite site_from_size = {"Nb_DString(size_t)", 74};
const ReportSite site_dup_null = {"Dup(const char *)", 90};
const ReportSite site_dup = {"Dup(const char *)", 98};
const ReportSite site_append_string = {"Append(const Nb_DString&)", 139};
const ReportSite site_append_text = {"Append(const char*,size_t)", 168};
const ReportSite site_append_texts = {"AppendArgs(int,const char**)", 190};
const ReportSite site_append_strings = {"AppendArgs(int,const Nb_DString*)", 191};
const ReportSite site_merge = {"MergeArgs(int,const Nb_DString*)", 220};

// The message goes through "%s", so a percent sign in it is never read as a conversion. Because
// this does not return, callers can use their pointers right after the check.
[[noreturn]] void Fail(const ReportSite& site, const char* message)
{
    FatalError(-1, site.method, Nb_DString::classdoc, report_file, site.line, "%s", message);
}

char* NewBuffer(std::size_t size, const ReportSite& site)
{
    char* buffer = new (std::nothrow) char[size];
    if (buffer == nullptr) {
        Fail(site, no_memory);
    }
    return buffer;
}

// The C locale's isspace, without its undefined behaviour for bytes
// above 127 (those are never white space).
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// This overload pair lets AppendItems handle both array types with one body; a null pointer reads
// as empty text here.
const char* ItemText(const char* item) { return item != nullptr ? item : ""; }
const char* ItemText(const Nb_DString& item) { return item.GetStr(); }

}  // namespace

// The members are set first because Empty deletes the old str, and deleting null does nothing.
Nb_DString::Nb_DString() : bufsize(0), str(nullptr) { Empty(); }

Nb_DString::Nb_DString(const char* cptr) : bufsize(0), str(nullptr)
{
    if (cptr == nullptr) {
        cptr = "";
    }
    std::size_t length = std::strlen(cptr);
    str = NewBuffer(length + 1, site_from_text);
    bufsize = length + 1;
    std::memcpy(str, cptr, length + 1);
}

// Sizes the block by the other string's contents, not by its bufsize, so spare room is not copied.
Nb_DString::Nb_DString(const Nb_DString& other) : bufsize(0), str(nullptr)
{
    std::size_t length = other.Length();
    str = NewBuffer(length + 1, site_copy);
    bufsize = length + 1;
    std::memcpy(str, other.str, length + 1);
}

Nb_DString::Nb_DString(std::size_t size) : bufsize(0), str(nullptr)
{
    // Even an empty string needs one byte for its terminator, so 0 is raised to 1; a size of 10
    // leaves room for 9 characters.
    if (size == 0) {
        size = 1;
    }
    str = NewBuffer(size, site_from_size);
    bufsize = size;
    str[0] = '\0';
}

Nb_DString::~Nb_DString()
{
    delete[] str;
    str = nullptr;
    bufsize = 0;
}

std::size_t Nb_DString::Length() const { return std::strlen(str); }

Nb_DString& Nb_DString::Empty()
{
    char* fresh = NewBuffer(1, site_empty);
    delete[] str;
    str = fresh;
    bufsize = 1;
    str[0] = '\0';
    return *this;
}

Nb_DString& Nb_DString::Dup(const char* cptr)
{
    if (cptr == nullptr) {
        Fail(site_dup_null, null_pointer);
    }
    if (cptr == str) {
        return *this;
    }
    std::size_t length = std::strlen(cptr);
    // At least one byte must remain for the terminator. With bufsize 4, a text of 3 fits, while a
    // text of 4 gets a new block of 6, one byte more than it needs.
    if (length >= bufsize) {
        char* fresh = NewBuffer(length + 2, site_dup);
        std::memcpy(fresh, cptr, length);
        delete[] str;
        str = fresh;
        bufsize = length + 2;
    } else {
        // cptr may be the tail of this very buffer.
        std::memmove(str, cptr, length);
    }
    // Neither copy above brings the terminator along, so both paths depend on this write.
    str[length] = '\0';
    return *this;
}

Nb_DString& Nb_DString::operator=(const Nb_DString& other)
{
    if (&other != this) {
        Dup(other.str);
    }
    return *this;
}

Nb_DString& Nb_DString::Append(const Nb_DString& other)
{
    std::size_t add = other.Length();
    if (add == 0) {
        return *this;
    }
    std::size_t length = Length();
    std::size_t total = length + add;
    if (total >= bufsize) {
        // Only the characters are copied to the new block; it stays unterminated until the end of
        // the method, so Length must not be called in between.
        char* fresh = NewBuffer(total + 1, site_append_string);
        std::memcpy(fresh, str, length);
        delete[] str;
        str = fresh;
        bufsize = total + 1;
    }
    // Read other.str only now: when other is this string it has just moved.
    std::memmove(str + length, other.str, add);
    str[total] = '\0';
    return *this;
}

Nb_DString& Nb_DString::Append(const char* text, std::size_t limit)
{
    if (text == nullptr) {
        return *this;
    }
    std::size_t count = 0;
    if (limit <= 1) {
        count = std::strlen(text);
    } else {
        // The limit is tested before the byte is read, so with a limit of 2 or more, text needs no
        // terminator within its first limit bytes.
        while (count < limit && text[count] != '\0') {
            ++count;
        }
    }
    if (count == 0) {
        return *this;
    }
    std::size_t length = Length();
    std::size_t total = length + count;
    // Stays null when the text fits in place, which makes the later delete[] a no-op.
    char* old = nullptr;
    if (total >= bufsize) {
        char* fresh = NewBuffer(total + 1, site_append_text);
        std::memcpy(fresh, str, length);
        old = str;
        str = fresh;
        bufsize = total + 1;
    }
    // text may lie in the old buffer, so that goes only after the copy.
    std::memmove(str + length, text, count);
    str[total] = '\0';
    delete[] old;
    return *this;
}

// Adds up the exact size, then builds the whole result in a new block, even if the old one had
// room.
template <class Item>
Nb_DString& Nb_DString::AppendItems(int count, const Item items[], const char* method,
                                    int line)
{
    if (count < 1) {
        return *this;
    }
    std::size_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += std::strlen(ItemText(items[i]));
    }
    std::size_t length = Length();
    // The length test comes first, so an empty string neither reads before its buffer nor gets a
    // leading blank.
    bool lead = length > 0 && !IsSpace(str[length - 1]);
    // Contents, items, blanks between items, leading blank and terminator. Appending "c" and "de"
    // to "ab" gives 2 + 3 + 1 + 1 + 1 = 8 bytes for "ab c de".
    std::size_t size = length + sum + static_cast<std::size_t>(count - 1) + (lead ? 1 : 0) + 1;

    char* fresh = NewBuffer(size, ReportSite{method, line});
    char* out = fresh;
    std::memcpy(out, str, length);
    out += length;
    if (lead) {
        *out++ = ' ';
    }
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            *out++ = ' ';
        }
        // An item may be this string: its old buffer is still in place.
        const char* text = ItemText(items[i]);
        std::size_t n = std::strlen(text);
        std::memcpy(out, text, n);
        out += n;
    }
    *out = '\0';
    delete[] str;
    str = fresh;
    bufsize = size;
    return *this;
}

Nb_DString& Nb_DString::AppendArgs(int count, const char* const items[])
{
    return AppendItems(count, items, site_append_texts.method, site_append_texts.line);
}

Nb_DString& Nb_DString::AppendArgs(int count, const Nb_DString items[])
{
    return AppendItems(count, items, site_append_strings.method, site_append_strings.line);
}

// Tcl_Merge quotes items where needed, so each one comes back as a single list element. The words
// only borrow the items' buffers; since the merged text is a separate block, this string may
// itself be among the items.
Nb_DString& Nb_DString::MergeArgs(int count, const Nb_DString items[])
{
    if (count < 1) {
        return *this;
    }
    const char** words = new (std::nothrow) const char*[static_cast<std::size_t>(count)];
    if (words == nullptr) {
        Fail(site_merge, no_memory);
    }
    for (int i = 0; i < count; ++i) {
        words[i] = items[i].str;
    }
    char* merged = Tcl_Merge(count, words);
    delete[] words;
    if (merged != nullptr) {
        Dup(merged);
        // The merged text was allocated by Tcl and must go back through Tcl_Free, not delete[].
        Tcl_Free(merged);
    }
    return *this;
}

Nb_DString& Nb_DString::TrimLeft()
{
    const char* first = str;
    while (IsSpace(*first)) {
        ++first;
    }
    if (first != str) {
        // The extra byte moves the terminator too. The regions overlap, hence memmove.
        std::memmove(str, first, std::strlen(first) + 1);
    }
    return *this;
}

Nb_DString& Nb_DString::TrimRight()
{
    std::size_t length = Length();
    while (length > 0 && IsSpace(str[length - 1])) {
        --length;
    }
    str[length] = '\0';
    return *this;
}

// A string of nothing but white space is already empty after TrimRight, and TrimLeft then stops at
// the terminator.
Nb_DString& Nb_DString::Trim() { return TrimRight().TrimLeft(); }

// Rewrites in place: out never passes in, so no unread byte is overwritten. For " a \t b " the
// leading blank is skipped and the middle run stores one blank, giving "a b" once the last blank
// is dropped.
Nb_DString& Nb_DString::CollapseWhiteSpace()
{
    std::size_t out = 0;
    for (const char* in = str; *in != '\0'; ++in) {
        if (!IsSpace(*in)) {
            str[out++] = *in;
        } else if (out > 0 && str[out - 1] != ' ') {
            str[out++] = ' ';
        }
    }
    // The loop stores at most one blank in a row, so removing a single one is enough.
    if (out > 0 && str[out - 1] == ' ') {
        --out;
    }
    str[out] = '\0';
    return *this;
}

Nb_DString& Nb_DString::DropWhiteSpace()
{
    std::size_t out = 0;
    for (const char* in = str; *in != '\0'; ++in) {
        if (!IsSpace(*in)) {
            str[out++] = *in;
        }
    }
    str[out] = '\0';
    return *this;
}

Nb_DString& Nb_DString::ToLower()
{
    for (char* p = str; *p != '\0'; ++p) {
        // Bytes outside A-Z, including those above 127, stay as they are.
        if (*p >= 'A' && *p <= 'Z') {
            *p = static_cast<char>(*p - 'A' + 'a');
        }
    }
    return *this;
}

int Compare(const Nb_DString& a, const Nb_DString& b)
{
    return std::strcmp(a.GetStr(), b.GetStr());
}

// A null set matches nothing and gives 0; "aab" over "a" gives 2.
std::size_t Span(const Nb_DString& s, const char* set)
{
    return set != nullptr ? std::strspn(s.GetStr(), set) : 0;
}
