/* Writes a label workbook with libxlsxwriter, as its own process: libxlsxwriter carries its own
 * copy of minizip, whose symbols clash with QuaZip's inside one program.
 *
 *   make_label_workbook [--filled-down N] OUT.xlsx < rows
 *
 * Input: the sheet name on the first line, then one line per label with the seven values of
 * columns B to H separated by tabs; "\t", "\n" and "\\" stand for a tab, a line break and a
 * backslash inside a value. An empty value leaves its cell empty.
 * --filled-down N writes each input line N times, in libxlsxwriter's constant-memory mode (inline
 * strings, rows streamed to the file), for sheets of up to a million rows. */
#include <xlsxwriter.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void unescape(char *s)
{
    char *out = s;
    for (; *s; ++s) {
        if (*s == '\\' && s[1]) {
            ++s;
            *out++ = *s == 't' ? '\t' : *s == 'n' ? '\n' : *s;
        } else {
            *out++ = *s;
        }
    }
    *out = '\0';
}

static char *readLine(FILE *in)
{
    size_t cap = 256, len = 0;
    char *line = malloc(cap);
    int c;
    while ((c = fgetc(in)) != EOF && c != '\n') {
        if (len + 1 >= cap)
            line = realloc(line, cap *= 2);
        line[len++] = (char)c;
    }
    if (c == EOF && len == 0) {
        free(line);
        return NULL;
    }
    line[len] = '\0';
    return line;
}

static void writeValues(lxw_worksheet *sheet, lxw_row_t row, char *line)
{
    worksheet_write_number(sheet, row, 0, row - 1, NULL);
    char *field = line;
    for (lxw_col_t col = 1; col <= 7 && field; ++col) {
        char *tab = strchr(field, '\t');
        if (tab)
            *tab = '\0';
        unescape(field);
        if (*field)
            worksheet_write_string(sheet, row, col, field, NULL);
        field = tab ? tab + 1 : NULL;
    }
}

int main(int argc, char **argv)
{
    long copies = 1;
    if (argc == 4 && strcmp(argv[1], "--filled-down") == 0) {
        copies = strtol(argv[2], NULL, 10);
        argv += 2;
        argc -= 2;
    }
    if (argc != 2 || copies < 1) {
        fprintf(stderr, "usage: make_label_workbook [--filled-down N] OUT.xlsx < rows\n");
        return 2;
    }
    char *sheetName = readLine(stdin);
    lxw_workbook_options options = {.constant_memory = copies > 1 ? LXW_TRUE : LXW_FALSE};
    lxw_workbook *workbook = workbook_new_opt(argv[1], &options);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, sheetName && *sheetName ? sheetName : "barcode_data");
    static const char *captions[] = {"No.", "Cell sample ID", "Method ID", "OP", "Cell user",
                                     "Bottle sample ID", "Bottle user", "User info"};
    worksheet_write_string(sheet, 0, 0, "Barcode data", NULL);
    for (int c = 0; c < 8; ++c)
        worksheet_write_string(sheet, 1, (lxw_col_t)c, captions[c], NULL);
    char *line;
    lxw_row_t row = 2;
    while ((line = readLine(stdin)) != NULL) {
        const size_t size = strlen(line) + 1;
        char *copy = malloc(size);
        for (long n = 0; n < copies; ++n, ++row) {
            memcpy(copy, line, size);
            writeValues(sheet, row, copy);
        }
        free(copy);
        free(line);
    }
    free(sheetName);
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}
