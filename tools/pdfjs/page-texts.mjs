// Prints the text of every page of a PDF as pdf.js finds it (getTextContent), each page followed
// by a form feed, as pdftotext does. pdf.js's own warnings go to standard output and error as it
// writes them. No standard font data path is given: a PDF whose fonts need one draws a warning.
//   node page-texts.mjs PDFJS_FOLDER FILE.pdf
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [folder, file] = process.argv.slice(2);
const pdfjs = await import(pathToFileURL(join(folder, 'node_modules/pdfjs-dist/legacy/build/pdf.mjs')).href);
const doc = await pdfjs.getDocument({ data: new Uint8Array(readFileSync(file)), verbosity: 1 }).promise;
for (let n = 1; n <= doc.numPages; ++n) {
  const page = await doc.getPage(n);
  const content = await page.getTextContent();
  let text = '';
  for (const item of content.items)
    text += item.str + (item.hasEOL ? '\n' : '');
  process.stdout.write(text + '\n\f');
}
