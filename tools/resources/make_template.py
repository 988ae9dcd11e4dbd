#!/usr/bin/python3
"""Writes the batch workbook template barcode_data_template.xlsx.

Run from the repository root with Debian's python (package python3-openpyxl):
    /usr/bin/python3 tools/resources/make_template.py resources/barcode_data_template.xlsx

Layout read by Batch Mode: sheet "barcode_data"; rows 1 and 2 are headers; one label per row from
row 3; column A is free for the operator; columns B to H hold the seven label values.
"""

import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

SHEET_NAME = "barcode_data"
TITLE = ("Barcode data - one label sheet per row from row 3 (at most 500 rows). "
         "Rows 1 and 2 and column A are not read. Keep the ID columns formatted as text.")

# (column letter, caption of row 2, width in characters)
COLUMNS = [
    ("A", "No.", 6),
    ("B", "Cell sample ID (8)", 20),
    ("C", "Method ID (3 digits)", 20),
    ("D", "OP (1)", 9),
    ("E", "Cell user (<=4)", 16),
    ("F", "Bottle/vial sample ID (8)", 25),
    ("G", "Bottle user (1)", 16),
    ("H", "User info (<=30)", 34),
]

# Example rows that pass every check: 8-character sample IDs, a 3-digit method ID, a one-character
# OP, optional short user codes and an optional user-information text of at most 30 characters.
EXAMPLES = [
    ("1", "3A123001", "001", "A", "XXXX", "3A123001", "Y", "Stability run 7"),
    ("2", "3A123002", "012", "B", "AB", "3A123002", "Z", "Storage 40 C / 75 % RH"),
    ("3", "00004567", "100", "1", None, "00004567", None, None),
]

TEXT_FORMAT = "@"  # keeps leading zeros of typed IDs
HEADER_FILL = PatternFill("solid", start_color="DDE8E9")
THIN = Side(style="thin", color="8FB8BC")


def write_headers(ws):
    ws["A1"] = TITLE
    ws["A1"].font = Font(bold=True, size=11)
    for letter, caption, width in COLUMNS:
        cell = ws[f"{letter}2"]
        cell.value = caption
        cell.font = Font(bold=True)
        cell.fill = HEADER_FILL
        cell.border = Border(bottom=THIN, top=THIN, left=THIN, right=THIN)
        cell.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
        ws.column_dimensions[letter].width = width
        # Cells typed into the column later take the text format too (no cell is created).
        ws.column_dimensions[letter].number_format = TEXT_FORMAT
    ws.row_dimensions[2].height = 30
    ws.freeze_panes = "B3"


def write_examples(ws):
    for offset, row in enumerate(EXAMPLES):
        for (letter, _, _), value in zip(COLUMNS, row):
            cell = ws[f"{letter}{3 + offset}"]
            # An empty cell (allowed in columns E, G and H) is written too, without a value, so
            # that it is Text like the others: a spreadsheet shows a cell that is not written as
            # General, whatever its column's format.
            if value is not None:
                cell.value = value
                cell.data_type = "s"
            cell.number_format = TEXT_FORMAT


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_template.py OUTPUT.xlsx\n")
        return 2
    wb = Workbook()
    ws = wb.active
    ws.title = SHEET_NAME
    wb.properties.creator = "nuvrel label tools"
    wb.properties.title = "Barcode data template"
    write_headers(ws)
    write_examples(ws)
    wb.save(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
