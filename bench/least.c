/* The least a run can do: the I/O both converters owe the operator and
 * nothing else, no check, no examination, no error handling, and no hint
 * to start the write-back early (its fsync of USERS.NEW waits for all of
 * it). bench/run times it beside them, so that what they spend beyond it
 * is theirs.
 *
 *   least lift   merge the lists, convert 787-byte users
 *   least hop    convert 1024-byte users
 *
 * Run in the directory of an installation. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { batch = 512, newsize = 2048 };

static unsigned char in[batch * 1024], out[batch * newsize];

/* The counter as the programs print it: "\b\b\b\b\b%-5i", one write. */
static void count(int n) {
    char s[16] = "\b\b\b\b\b";
    char d[12];
    int k = 0, len = 5;
    do d[k++] = (char)('0' + n % 10);
    while ((n /= 10) > 0);
    while (k > 0) s[len++] = d[--k];
    while (len < 10) s[len++] = ' ';
    (void)!write(1, s, (size_t)len);
}

static void say(const char* s) { (void)!write(1, s, strlen(s)); }

static void syncdir(void) {
    int d = open(".", O_RDONLY | O_DIRECTORY);
    fsync(d);
    close(d);
}

static char* whole(const char* name, size_t* n) {
    int fd = open(name, O_RDONLY);
    struct stat st;
    fstat(fd, &st);
    char* p = malloc((size_t)st.st_size + 1);
    *n = (size_t)read(fd, p, (size_t)st.st_size);
    close(fd);
    return p;
}

/* Every four lines of a list become a five-line entry headed by kind. */
static size_t convlist(const char* name, const char* kind, char* to, int* entries) {
    size_t n, at = 0, k = strlen(kind);
    char* src = whole(name, &n);
    char* p = src;
    char* end = src + n;
    while (p < end) {
        memcpy(to + at, kind, k);
        memcpy(to + at + k, "\r\n", 2);
        at += k + 2;
        for (int i = 0; i < 4 && p < end; i++) {
            char* lf = memchr(p, '\n', (size_t)(end - p));
            if (!lf) lf = end;
            size_t len = (size_t)(lf - p);
            if (len > 0 && p[len - 1] == '\r') len--;
            memcpy(to + at, p, len);
            memcpy(to + at + len, "\r\n", 2);
            at += len + 2;
            p = lf + 1;
        }
        count(++*entries);
    }
    free(src);
    return at;
}

static int merge(void) {
    struct stat a, t;
    stat("ACTION.KOV", &a);
    stat("TALKTYPE.KOV", &t);
    /* Room for the worst: lines of a lone LF, each grown to CR LF, and a
     * head line of ten bytes for every four. */
    char* list = malloc((size_t)(a.st_size + t.st_size) * 5 + 64);
    say("\nBuilding ACTIONS.KOV...\n");
    int entries = 0;
    size_t n = convlist("ACTION.KOV", "NORMAL", list, &entries);
    n += convlist("TALKTYPE.KOV", "TALKTYPE", list + n, &entries);
    int fd = open("ACTIONS.NEW", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)!write(fd, list, n);
    fsync(fd);
    close(fd);
    free(list);
    /* Its name on the disk before a record names it; it takes its place
     * once the users have theirs. */
    syncdir();
    return entries;
}

/* The fields of a 1.0x record where 1.82 keeps them, each cut to its slot
 * less its closing zero: from, to, width. */
static const short fields[][3] = {
    {0, 41, 15},   {15, 0, 40},   {57, 72, 62},  {127, 135, 10}, {142, 146, 50}, {192, 207, 50},
    {242, 268, 50}, {292, 331, 10}, {307, 342, 50}, {357, 403, 50}, {407, 464, 50}, {457, 527, 10},
    {472, 538, 50}, {522, 599, 50}, {572, 660, 50}, {622, 723, 10}, {637, 734, 50}, {687, 795, 50},
    {737, 856, 50},
};

static int convert(int size, int year, int month, int day) {
    int from = open("USERS.KOV", O_RDONLY);
    int to = open("USERS.NEW", O_WRONLY | O_CREAT | O_EXCL, 0644);
    int done = 0;
    ssize_t got;
    while ((got = read(from, in, (size_t)(batch * size))) >= size) {
        int n = (int)(got / size);
        for (int i = 0; i < n; i++) {
            const unsigned char* r = in + i * size;
            unsigned char* u = out + i * newsize;
            if (size == 1024) {
                memcpy(u, r, 1024);
                memset(u + 1024, 0, 1024);
            } else {
                memset(u, 0, newsize);
                for (size_t f = 0; f < sizeof fields / sizeof fields[0]; f++)
                    memcpy(u + fields[f][1], r + fields[f][0], (size_t)fields[f][2]);
                u[917] = (unsigned char)(year & 0xff);
                u[918] = (unsigned char)(year >> 8);
                u[919] = (unsigned char)day;
                u[920] = (unsigned char)month;
            }
            u[925] = '?';
            count(++done);
        }
        (void)!write(to, out, (size_t)n * newsize);
    }
    fsync(to);
    close(to);
    close(from);
    char s[64];
    snprintf(s, sizeof s, "\b\b\b\b\b%i Users Converted.\n\n", done);
    say(s);
    return done;
}

int main(int argc, char** argv) {
    int lift = argc > 1 && strcmp(argv[1], "lift") == 0;
    time_t now = time(NULL);
    struct tm tm;
    localtime_r(&now, &tm);
    int entries = lift ? merge() : 0;
    say("Converting USERS.KOV:  ");
    int users = convert(lift ? 787 : 1024, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);

    /* The record, on the disk under its name before any name of the users
     * changes; each step after it said once it is on the disk: the users
     * replaced, then the list placed, then done. */
    char rec[512], merged[64] = "";
    if (lift) snprintf(merged, sizeof merged, "merge: wrote ACTIONS.KOV (%d entries)\r\n", entries);
    int n = snprintf(rec, sizeof rec,
                     "kov-upgrade record 1\r\nprogram: least\r\ndate: %04d-%02d-%02d\r\n"
                     "from: version %s\r\nto: version 1.82 (2048-byte records)\r\nread: %d records\r\n"
                     "written: %d records\r\n%sstate: begun\r\n",
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     lift ? "1.0x (787-byte records)" : "1.80wb (1024-byte records)", users, users, merged);
    int log = open("UPGRADE.NEW", O_WRONLY | O_CREAT | O_EXCL, 0644);
    (void)!write(log, rec, (size_t)n);
    fsync(log);
    rename("UPGRADE.NEW", "UPGRADE.LOG");
    syncdir();
    unlink("USERS.OLD");
    say("Renaming USERS.KOV to USERS.OLD...");
    rename("USERS.KOV", "USERS.OLD");
    say("\nRenaming USERS.NEW to USERS.KOV...");
    rename("USERS.NEW", "USERS.KOV");
    syncdir();
    (void)!write(log, "state: users replaced\r\n", 23);
    fsync(log);
    if (lift) {
        rename("ACTIONS.NEW", "ACTIONS.KOV");
        syncdir();
        (void)!write(log, "state: list placed\r\n", 20);
        fsync(log);
    }
    (void)!write(log, "state: done\r\n", 13);
    fsync(log);
    close(log);
    say("\n\nAll Done!  Enjoy KOV v1.82!\n\n");
    return 0;
}
