// nb_dstring.h -- an owning, growable, always null-terminated string.
//
// Growth is exact (to the new length + 1, or + 2 in Dup) and nothing but
// Empty ever shrinks the buffer.  A failed allocation is a fatal class
// report, so no operation returns an error.
#ifndef NB_DSTRING_H
#define NB_DSTRING_H

#include <cstddef>

#include "kc_messages.h"

class Nb_DString {
public:
    // Named by every report of the class.
    static const ClassDoc classdoc;

    Nb_DString();
    // Null gives the empty string.
    Nb_DString(const char* cptr);
    Nb_DString(const Nb_DString& other);
    // Empty, with room for size - 1 characters (bufsize 1 for size 0).
    explicit Nb_DString(std::size_t size);
    ~Nb_DString();

    // Valid until the next operation that changes the string.
    const char* GetStr() const { return str; }
    // Scans for the terminator.
    std::size_t Length() const;
    std::size_t BufSize() const { return bufsize; }

    // Back to a 1-byte buffer holding only the terminator.
    Nb_DString& Empty();
    // Replaces the contents; cptr may point into the string itself.  Null is
    // a fatal report.
    Nb_DString& Dup(const char* cptr);
    Nb_DString& operator=(const char* cptr) { return Dup(cptr); }
    Nb_DString& operator=(const Nb_DString& other);

    // Appending a string to itself doubles it.
    Nb_DString& Append(const Nb_DString& other);
    // At most limit characters of text; a limit of 0 or 1 means all of it.
    // text may be a piece of the string itself; null changes nothing.
    Nb_DString& Append(const char* text, std::size_t limit);
    // The items, unquoted, separated by single blanks, after one blank when
    // the current contents end in something other than white space.  Null
    // items count as empty.
    Nb_DString& AppendArgs(int count, const char* const items[]);
    Nb_DString& AppendArgs(int count, const Nb_DString items[]);
    // Replaces the contents by the items merged into one list; a count
    // below 1 changes nothing.
    Nb_DString& MergeArgs(int count, const Nb_DString items[]);

    // White space is the C locale's: blank, \t, \n, \v, \f and \r.  None of
    // these changes bufsize.
    Nb_DString& TrimLeft();
    Nb_DString& TrimRight();
    Nb_DString& Trim();
    // Each run of white space becomes one blank; none is left at the ends.
    Nb_DString& CollapseWhiteSpace();
    Nb_DString& DropWhiteSpace();
    // Folds A-Z as tolower does in the C locale.
    Nb_DString& ToLower();

private:
    template <class Item>
    Nb_DString& AppendItems(int count, const Item items[], const char* method, int line);

    std::size_t bufsize;
    char* str;
};

// strcmp of the contents.
int Compare(const Nb_DString& a, const Nb_DString& b);
// strspn of the contents over the characters of set.
std::size_t Span(const Nb_DString& s, const char* set);

#endif
