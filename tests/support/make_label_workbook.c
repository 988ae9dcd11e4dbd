/* Writes a label workbook with libxlsxwriter, as its own process: libxlsxwriter carries its own
 * copy of minizip, whose symbols clash with QuaZip's inside one program.
 *
 *   make_label_workbook OUT.xlsx < rows
 *
 * Input: the sheet name on the first line, then one line per label with the seven values of
 * columns B to H separated by tabs; "\t", "\n" and "\\" stand for a tab, a line break and a
 * backslash inside a value. An empty value leaves its cell empty. */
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

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_label_workbook OUT.xlsx < rows\n");
        return 2;
    }
    char *sheetName = readLine(stdin);
    lxw_workbook *workbook = workbook_new(argv[1]);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, sheetName && *sheetName ? sheetName : "barcode_data");
    static const char *captions[] = {"No.", "Cell sample ID", "Method ID", "OP", "Cell user",
                                     "Bottle sample ID", "Bottle user", "User info"};
    worksheet_write_string(sheet, 0, 0, "Barcode data", NULL);
    for (int c = 0; c < 8; ++c)
        worksheet_write_string(sheet, 1, (lxw_col_t)c, captions[c], NULL);
    char *line;
    for (lxw_row_t row = 2; (line = readLine(stdin)) != NULL; ++row) {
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
        free(line);
    }
    free(sheetName);
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}
