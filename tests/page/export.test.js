// The Export view against the real commands: the summary text and its number formats, the CSV file's
// bytes, copying with and without a clipboard, the data sheet, the QORCODED file, the suggested file
// names, a cancelled dialog, and the empty state.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { loadPageScript } from './script.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

const AP = 'AMMONIUM PERCHLORATE (AP)';
const HTPB = 'R45 HTPB (UTC)';
const ALUMINIUM = 'ALUMINUM (PURE CRYSTALINE)';
// No ingredient has this id: a line of an ingredient that has left the list.
const VANISHED = 999_999;

const COPY_MESSAGE = 'Could not copy. Select the text and press Ctrl+C.';

// OMBREL_SCREENSHOTS=<folder> keeps a picture of a card.
async function shoot(host, card, name) {
  if (process.env.OMBREL_SCREENSHOTS) {
    await host.page.locator(`#${card}`).screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, name) });
  }
}

async function open(t, options = {}) {
  const host = await openPage(t, { answer: STARTUP, ...options });
  assert.equal(await host.startUpState(), 'done');
  return host;
}

// Sets the recipe by ingredient names (or a bare id), solves it and shows the Export view.
async function exportRecipe(host, lines, { name = '', notes = '' } = {}) {
  const { result } = await host.command('list_ingredients');
  const items = lines.map(([ingredient, grams]) => ({
    index: typeof ingredient === 'number' ? ingredient : result.find((entry) => entry.name === ingredient).index,
    grams,
  }));
  await host.page.evaluate(
    async ({ items, name, notes }) => {
      recipe = items;
      $('recipe-name').value = name;
      $('recipe-notes').value = notes;
      renderRecipe();
      await runSolve();
      showView('export');
    },
    { items, name, notes },
  );
  assert.ok(await host.page.evaluate(() => lastResult !== null), 'the recipe solved');
}

function summary(page) {
  return page.textContent('#export-summary');
}

// Keeps one law in force whose firing pressures were estimated from Kn at the given c* efficiency.
function keepEstimatedLaw(page, estimatedEff) {
  return page.evaluate((eff) => {
    loadLaws([{ id: 'law_kn', a: 0.0301, n: 0.35, r2: 0.987, tests_used: 4, estimated_eff: eff, provenance: 'estimated' }], 'law_kn');
    renderExport();
  }, estimatedEff);
}

test('the summary: conditions in both units, notes on one line, the mix of known lines, and the closing lines', async (t) => {
  const host = await open(t);
  const { page } = host;
  await exportRecipe(
    host,
    [
      [AP, 68],
      [HTPB, 14],
      [ALUMINIUM, 18],
    ],
    { name: '  Red Mix  ', notes: 'line one\n  line two\n' },
  );

  const text = await summary(page);
  const lines = text.split('\n');
  assert.equal(lines[0], 'Ombrel propellant summary');
  assert.equal(lines[1], '');
  assert.match(text, /^Name: +Red Mix$/m);
  assert.match(text, /^Notes: +line one \/ line two$/m);
  assert.match(text, /^Mix: +68\.00% Ammonium perchlorate \(AP\)$/m);
  assert.match(text, /^ +14\.00% R45 HTPB \(UTC\)$/m);
  assert.match(text, /^Chamber pressure: +1,000\.0 psi \(6\.895 MPa\)$/m);
  assert.match(text, /^Exit pressure: +14\.70 psi \(0\.1014 MPa\)$/m);
  assert.match(text, /^Product database: +NASA CEA$/m);
  assert.match(text, /^Ionized species: +left out$/m);
  assert.match(text, /^Density \(ideal\): +0\.\d{5} lb\/in3 \(1\.\d{4} g\/cc\)$/m);
  assert.match(text, /^Characteristic velocity c\* \(shifting\): +\d{4} ft\/s \(\d{3,4} m\/s\)$/m);
  assert.match(text, /^Specific impulse \(shifting\): +2\d\d\.\d s$/m);
  assert.match(text, /^Smoke \(estimate\): +Smoky$/m);
  assert.doesNotMatch(text, /^(c\* efficiency|Delivered c\*)/m);
  // Every value starts in the same column.
  const body = lines.slice(2, lines.indexOf('', 2));
  const column = body[0].match(/^Name: +/)[0].length;
  for (const line of body) {
    assert.equal(line[column - 1], ' ', line);
    assert.notEqual(line[column], ' ', line);
  }

  assert.deepEqual(lines.slice(-5), [
    '',
    'Burn rate: not characterized. Enter test firings on the Burn Rate page.',
    '',
    'Ideal thermochemical values from Ombrel (Velmora, velmora.com).',
    'Delivered performance is lower; verify with test firings.',
  ]);

  // Delivered figures join once an efficiency is set; a law in force replaces the closing note.
  await page.evaluate(() => {
    $('eff-cstar').value = '95';
    $('nozzle-angle').value = '15';
    renderExport();
  });
  await keepEstimatedLaw(page, 90);
  const delivered = await summary(page);
  assert.match(delivered, /^c\* efficiency: +95\.0 %$/m);
  assert.match(delivered, /^Divergence factor: +98\.30 %$/m);
  assert.match(delivered, /^Burn rate coefficient a: +0\.03010 in\/s\/psi\^n \(\d\.\d{3} mm\/s\/MPa\^n\)$/m);
  assert.match(delivered, /^Burn rate fit R2: +0\.9870 4 firings$/m);
  assert.match(delivered, /^Burn rate pressures: +estimated from Kn at 90% c\* efficiency$/m);
  assert.doesNotMatch(delivered, /not characterized/);

  // A line whose ingredient has left the list counts in the total but shows no row.
  await exportRecipe(host, [
    [AP, 3],
    [VANISHED, 1],
  ]);
  const mix = (await summary(page)).split('\n').filter((line) => /% /.test(line) && /^(Mix:| )/.test(line));
  assert.equal(mix.length, 1);
  assert.match(mix[0], /^Mix: +75\.00% Ammonium perchlorate \(AP\)$/);
  assert.match(await summary(page), /^Name: +Untitled propellant$/m);
  assert.deepEqual(host.pageErrors, []);
});

test('the CSV file: quoted cells, doubled quotes, CR LF between rows and none at the end', async (t) => {
  const host = await open(t);
  const { page } = host;
  await exportRecipe(
    host,
    [
      [AP, 70],
      [HTPB, 30],
    ],
    { name: 'The "Best" mix' },
  );
  await keepEstimatedLaw(page, 90);
  const file = path.join(host.home, 'summary.csv');
  host.dialogs('save_text', [file]);
  const call = await host.clickAndSettle('#export-save-csv', 'save_text');
  assert.equal(call.args.suggested, 'The -Best- mix.csv');
  assert.equal(call.args.extension, 'csv');
  assert.equal(await page.textContent('#export-status'), `Saved to ${file}`);

  const bytes = fs.readFileSync(file, 'utf8');
  assert.ok(bytes.startsWith('"Quantity","Value","Unit"\r\n"Name","The ""Best"" mix",""\r\n'), bytes.slice(0, 80));
  assert.ok(!bytes.endsWith('\n'));
  const rows = bytes.split('\r\n');
  for (const row of rows) assert.match(row, /^"(?:[^"]|"")*","(?:[^"]|"")*","(?:[^"]|"")*"$/);
  assert.ok(rows.includes('"Chamber pressure","1,000.0","psi"'));
  assert.ok(rows.includes('"Chamber pressure","6.895","MPa"'));
  assert.ok(rows.includes('"Burn rate pressures","estimated from Kn at 90% c* efficiency",""'));
  assert.ok(rows.includes('"Burn rate exponent n","0.3500",""'));
  assert.ok(!rows.some((row) => row.includes('Ombrel') || row.includes('not characterized')));
});

test('copy: with a clipboard the text arrives and says so; with both ways refused, the Ctrl+C message', async (t) => {
  const host = await open(t);
  const { page } = host;
  await host.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: 'https://ombrel.test' });
  await exportRecipe(host, [
    [AP, 70],
    [HTPB, 30],
  ]);
  await page.click('#export-copy');
  await page.waitForFunction(() => $('export-status').textContent !== '');
  assert.equal(await page.textContent('#export-status'), 'Copied.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), await summary(page));
  // The focus goes back to the button.
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'export-copy');

  const refused = await openPage(t, { answer: STARTUP, load: false });
  await refused.context.addInitScript(() => {
    Document.prototype.execCommand = () => false;
    Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });
  });
  await refused.load();
  await exportRecipe(refused, [
    [AP, 70],
    [HTPB, 30],
  ]);
  await refused.page.evaluate(() => {
    $('export-status').textContent = 'earlier';
  });
  await refused.page.click('#export-copy');
  await refused.page.waitForFunction(() => !$('export-error').hidden);
  assert.equal(await refused.page.textContent('#export-error'), COPY_MESSAGE);
  assert.equal(await refused.page.textContent('#export-status'), '');
});

test('the data sheet, the ingredient file, the suggested names, a cancelled dialog, and each message in its card', async (t) => {
  const host = await open(t);
  const { page } = host;
  const ids = (await host.command('list_ingredients')).result;
  await exportRecipe(
    host,
    [
      [AP, 70],
      [HTPB, 30],
    ],
    { name: 'a//b' },
  );

  // A name typed without an extension is saved with the type's.
  const pdf = path.join(host.home, 'sheet.pdf');
  host.dialogs('export_pdf', [path.join(host.home, 'sheet')]);
  const sheet = await host.clickAndSettle('#export-pdf', 'export_pdf');
  assert.equal(sheet.ok, true, sheet.error);
  assert.deepEqual(sheet.saveDialogs, ['a--b.pdf']);
  assert.equal(sheet.args.req.name, 'a//b');
  assert.equal(sheet.args.req.burn, null);
  assert.equal(sheet.args.req.burn_estimated_eff, null);
  assert.equal(sheet.args.req.fictitious, false);
  assert.equal(sheet.args.req.cstar_eff, 1);
  assert.equal(sheet.args.req.base.chamber_psi, 1000);
  assert.match(sheet.args.req.date, /^\d{4}-\d\d-\d\d$/);
  assert.equal(await page.textContent('#export-pdf-card #export-pdf-status'), `Saved to ${pdf}`);
  assert.equal(await page.textContent('#export-status'), '');
  assert.match(execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' }), /a\/\/b/);

  // A place with no local path is refused in words, in the card whose button was pressed.
  host.dialogs('export_pdf', ['sftp://rig.local/sheets/a.pdf']);
  await host.clickAndSettle('#export-pdf', 'export_pdf');
  assert.equal(await page.textContent('#export-pdf-card #export-error'),
    'Could not save to sftp://rig.local/sheets/a.pdf: only files on this computer, or in a network folder mounted on it, can be used.');
  assert.equal(await page.isVisible('#export-error'), true);

  const daf = path.join(host.home, 'mix.daf');
  host.dialogs('save_text', [daf]);
  const records = await host.clickAndSettle('#export-daf', 'save_text');
  assert.equal(records.args.suggested, 'a-b.daf');
  assert.equal(records.args.extension, 'daf');
  assert.deepEqual(host.callsOf('qorcoded_records').at(-1).args, {
    ids: [ids.find((entry) => entry.name === AP).index, ids.find((entry) => entry.name === HTPB).index],
  });
  const written = fs.readFileSync(daf, 'latin1').split('\r\n');
  assert.equal(written[0], '        1AMMONIUM PERCHLORATE (AP)       1CL  4H   1N   4O   0    0   -602 .0704]');
  assert.equal(written.length, 3);

  assert.equal(await page.textContent('#export-daf-status'), `Saved to ${daf}`);

  // An error stays while a cancelled save shows nothing.
  host.fail('qorcoded_records', 'Cannot be written in QORCODED format: X.');
  await host.clickAndSettle('#export-daf', 'qorcoded_records');
  assert.equal(await page.textContent('#export-daf-card #export-error'), 'Cannot be written in QORCODED format: X.');
  assert.equal(await page.textContent('#export-daf-status'), '');
  await shoot(host, 'export-daf-card', 'export-card-error.png');
  host.dialogs('save_text', [null]);
  const cancelled = await host.clickAndSettle('#export-save-txt', 'save_text');
  assert.equal(cancelled.result, null);
  assert.equal(cancelled.args.suggested, 'a-b.txt');
  assert.equal(cancelled.args.extension, 'txt');
  assert.ok(!cancelled.args.text.includes('\r'));
  assert.equal(await page.textContent('#export-status'), '');
  assert.equal(await page.isVisible('#export-error'), true);
  assert.equal(await page.textContent('#export-error'), 'Cannot be written in QORCODED format: X.');

  host.dialogs('save_text', [null]);
  const csv = await host.clickAndSettle('#export-save-csv', 'save_text');
  assert.equal(csv.args.suggested, 'a-b.csv');
});

test('with no solved recipe the view shows its empty state and every button is off', async (t) => {
  const host = await open(t);
  const { page } = host;
  await page.click('button.nav[data-view="export"]');
  assert.equal(await page.isVisible('#export-empty'), true);
  assert.equal(await page.isVisible('#export-summary'), false);
  for (const id of ['export-copy', 'export-save-txt', 'export-save-csv', 'export-daf', 'export-pdf']) {
    assert.equal(await page.isDisabled(`#${id}`), true, id);
  }
  await page.click('#export-empty button[data-go="formulation"]');
  assert.equal(await page.evaluate(() => currentView()), 'formulation');
  assert.equal(host.callsOf('save_text').length, 0);
});

test('fileStem, and the number texts of the summary', () => {
  const script = loadPageScript();
  const stem = script(`(name) => { globalThis.document.getElementById = () => ({ value: name }); return fileStem(); }`);
  const stems = [
    ['a//b', 'a-b'],
    ['  ', 'propellant'],
    ['  Red: "hot" <1>|2*?\\\\  ', 'Red- -hot- -1-2-'],
    ['Blåbær 7', 'Blåbær 7'],
  ];
  for (const [name, expected] of stems) assert.equal(stem(name), expected, name);

  const fixedText = script('fixedText');
  const fixedCases = [
    [[2.5, 0], '3'],
    [[-2.5, 0], '-3'],
    [[1.005, 2], '1.00'], // the double below 1.005
    [[1234567.891, 1], '1234567.9'],
    [[-0, 1], '0.0'],
    [[NaN, 1], 'NaN'],
    [[-Infinity, 2], '-Infinity'],
  ];
  for (const [args, expected] of fixedCases) assert.equal(fixedText(...args), expected, String(args));
  const significantText = script('significantText');
  const significantCases = [
    [12345, '1.235e+4'],
    [1.2e-7, '1.200e-7'],
    [0.0301, '0.03010'],
    [9999.6, '1.000e+4'],
    [1.2e-6, '0.000001200'],
    [Infinity, 'Infinity'],
  ];
  for (const [value, expected] of significantCases) assert.equal(significantText(value), expected, String(value));
});
