// The Studies view against the real study commands: default ranges and counts, a mix study with its
// chart, table, gaps, peak and CSV, a map with its best cell, pressure studies typed in MPa, the nozzle
// study, and the mix written back into the recipe.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { shownView, startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { assertPicture, pictureFolder } from './pictures.js';
import { loadPageScript, plain } from './script.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

const AP = 'AMMONIUM PERCHLORATE (AP)';
const HTPB = 'R45 HTPB (UTC)';
const ALUMINIUM = 'ALUMINUM (PURE CRYSTALINE)';
const RECIPE = [
  [AP, 70],
  [HTPB, 20],
  [ALUMINIUM, 10],
];

// Long enough for 121 solves on a machine shared with other work.
const RUN_TIMEOUT = 120_000;

test('rangeAround: 15 or 8 points either side of the share, within 1 to 99, from 0 below 1 %', () => {
  const page = loadPageScript();
  const rangeAround = page(`(lines, id, half) => {
    byId = new Map(lines.map(([index]) => [index, {}]));
    recipe = lines.map(([index, grams]) => ({ index, grams }));
    return rangeAround(id, half);
  }`);
  const mix = [
    [1, 70],
    [2, 20],
    [3, 10],
  ];
  const cases = [
    [mix, 1, 15, [55, 85]],
    [mix, 1, 8, [62, 78]],
    [mix, 2, 8, [12, 28]],
    [
      [
        [1, 0.5],
        [2, 99.5],
      ],
      1,
      15,
      [0, 16],
    ],
    [
      [
        [1, 95],
        [2, 5],
      ],
      1,
      15,
      [80, 99],
    ],
    [
      [
        [1, 1.2],
        [2, 98.8],
      ],
      1,
      15,
      [1, 16],
    ],
    // Not in the recipe: around 50 %.
    [mix, 9, 15, [35, 65]],
    // 12.5 % rounds its halves upward: 4.5 -> 5, 20.5 -> 21.
    [
      [
        [1, 12.5],
        [2, 87.5],
      ],
      1,
      8,
      [5, 21],
    ],
  ];
  for (const [lines, id, half, expected] of cases) {
    assert.deepEqual(plain(rangeAround(lines, id, half)), expected, `${JSON.stringify(lines)} ${id} ±${half}`);
  }
});

async function open(t, options = {}) {
  const host = await openPage(t, { answer: STARTUP, ...options });
  assert.equal(await host.startUpState(), 'done');
  return host;
}

// The recipe as lines of real ingredient ids; answers the ids in recipe order.
async function setRecipe(host, lines) {
  const { result } = await host.command('list_ingredients');
  const ids = lines.map(([name]) => result.find((ingredient) => ingredient.name === name).index);
  await host.page.evaluate(
    (items) => {
      recipe = items;
      renderRecipe();
    },
    lines.map(([, grams], at) => ({ index: ids[at], grams })),
  );
  return ids;
}

async function openStudies(host) {
  await host.page.click('button.nav[data-view="studies"]');
}

async function chooseKind(page, kind) {
  await page.selectOption('#study-kind', kind);
}

function fields(page, ...ids) {
  return page.evaluate((names) => names.map((id) => $(id).value), ids);
}

// Runs the study and waits until the button is back, whatever the outcome.
async function run(page) {
  await page.click('#study-run');
  await page.waitForFunction(() => $('study-run').textContent === 'Run study' && !$('study-run').disabled, null, {
    timeout: RUN_TIMEOUT,
  });
}

function tableRows(page) {
  return page.$$eval('#study-table tbody tr', (rows) =>
    rows.map((row) => [...row.querySelectorAll('td')].map((cell) => cell.textContent)),
  );
}

// The first call of a command once its answer has arrived.
async function answered(host, name) {
  await host.waitForCalls(name);
  const call = host.callsOf(name)[0];
  for (let waited = 0; call.ok === undefined && waited < RUN_TIMEOUT; waited += 50) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return call;
}

function recipeGrams(page) {
  return page.evaluate(() => recipe.map((line) => line.grams));
}

test('a mix study: ranges and counts by kind, chart and table, gaps, the CSV, and the peak applied', async (t) => {
  const host = await open(t);
  const { page } = host;
  const [ap, htpb] = await setRecipe(host, RECIPE);
  await openStudies(host);

  assert.equal(await page.textContent('#study-recipe'), 'Recipe: Untitled propellant');
  assert.equal(await page.isHidden('#study-empty'), true);
  assert.deepEqual(await fields(page, 'study-target', 'study-from', 'study-to', 'study-steps'), [
    String(ap),
    '55',
    '85',
    '31',
  ]);
  assert.equal(
    await page.textContent('#study-conditions'),
    'Will run at chamber pressure 1,000 psi, exit pressure 14.7 psi, NASA CEA database. Change these on the ' +
      'Formulation page.',
  );

  await chooseKind(page, 'map');
  assert.deepEqual(
    await fields(page, 'study-target', 'study-from', 'study-to', 'study-target-b', 'study-from-b', 'study-to-b'),
    [String(ap), '62', '78', String(htpb), '12', '28'],
  );
  assert.equal(await page.inputValue('#study-steps'), '11');
  assert.equal(await page.textContent('#study-steps-label'), 'Points per axis');
  assert.equal(await page.isVisible('#study-axis-y'), true);
  assert.equal(await page.isHidden('#study-peak'), true);
  await page.fill('#study-steps', '500');
  await chooseKind(page, 'ingredient');
  assert.deepEqual(await fields(page, 'study-from', 'study-to', 'study-steps'), ['55', '85', '31']);
  assert.equal(await page.isHidden('#study-axis-y'), true);
  assert.equal(await page.isVisible('#study-peak'), true);

  await run(page);
  assert.equal(await page.isHidden('#study-error'), true);
  const sent = host.callsOf('sweep')[0].args.req;
  assert.deepEqual(
    { kind: sent.kind, target: sent.target, from: sent.from, to: sent.to, steps: sent.steps },
    { kind: 'ingredient', target: ap, from: 55, to: 85, steps: 31 },
  );
  assert.equal(await page.textContent('#study-title'), 'Specific impulse versus mix');
  const rows = await tableRows(page);
  assert.equal(rows.length, 31);
  assert.deepEqual(
    rows.map((row) => row[0]),
    Array.from({ length: 31 }, (_, i) => `${55 + i}.00`),
  );
  assert.equal(await page.locator('#study-chart svg path').count(), 2, 'shifting and frozen lines');
  assert.equal(await page.locator('#study-chart svg circle.peak').count(), 1);
  assert.match(await page.textContent('#study-chart .peak-label'), /^(peak|highest in range) \d{3}\.\d at \d\d\.\d%$/);
  assert.match(await page.textContent('#study-ran-at'), /^Run at chamber pressure 1,000 psi, exit pressure 14\.7 psi/);

  // Plot redraws without a new sweep.
  await page.selectOption('#study-metric', 'tc');
  assert.equal(await page.textContent('#study-title'), 'Chamber temperature versus mix');
  assert.equal(await page.locator('#study-chart svg circle.peak').count(), 0, 'no ring for the chamber temperature');
  await page.selectOption('#study-metric', 'isp');
  assert.equal(host.callsOf('sweep').length, 1);

  // Points 1 to 3 unsolved: "no solution" rows and a gap in each line.
  host.intercept('sweep', async (_args, forward) => {
    const answer = await forward();
    for (const i of [1, 2, 3]) {
      const point = answer.result[i];
      for (const key of Object.keys(point)) if (key !== 'x') point[key] = key === 'ok' ? false : 0;
    }
    return answer;
  });
  await run(page);
  const gapped = await tableRows(page);
  assert.deepEqual(
    gapped.slice(0, 5).map((row) => row.slice(0, 3)),
    [
      ['55.00', gapped[0][1], gapped[0][2]],
      ['56.00', 'no solution', ''],
      ['57.00', 'no solution', ''],
      ['58.00', 'no solution', ''],
      ['59.00', gapped[4][1], gapped[4][2]],
    ],
  );
  assert.equal(gapped[1].length, 11);
  const moves = await page.$$eval('#study-chart svg path', (paths) =>
    paths.map((p) => (p.getAttribute('d').match(/M/g) ?? []).length),
  );
  assert.deepEqual(moves, [2, 2]);

  // The table as CSV through the save dialog.
  const file = path.join(host.home, 'study.csv');
  host.dialogs('save_text', [file]);
  await page.click('#study-csv');
  const save = await answered(host, 'save_text');
  assert.equal(save.ok, true, save.error);
  assert.deepEqual([save.args.suggested, save.args.extension], ['study.csv', 'csv']);
  const bytes = fs.readFileSync(file, 'utf8');
  assert.equal(bytes.replaceAll('\r\n', '').includes('\n'), false, 'every line ends in CRLF');
  const lines = bytes.split('\r\n');
  assert.equal(lines.length, 1 + 31 + 2);
  const quoted = /^"(?:[^"]|"")*"(?:,"(?:[^"]|"")*")*$/;
  for (const line of lines.filter((text) => text !== '')) assert.match(line, quoted);
  assert.equal(lines[0].split(',')[0], '"Ammonium perchlorate (AP) (% by mass)"');
  assert.equal(lines.at(-2), '');
  assert.equal(lines.at(-1), '"Run at chamber pressure 1000 psi, exit pressure 14.7 psi, NASA CEA database"');
  // c* above 1,000 ft/s and the chamber temperature lose their grouping commas.
  assert.match(lines[1].split(',')[3], /^"\d{4}"$/);
  assert.match(lines[1].split(',')[4], /^"\d{4}"$/);
  assert.equal(lines[2].split(',').slice(0, 3).join(','), '"56.00","no solution",""');

  // Find peak Isp, answered at 80 % so the rewritten weights are known.
  host.intercept('optimize', async (_args, forward) => {
    const answer = await forward();
    answer.result.x = 80;
    return answer;
  });
  await page.click('#study-peak');
  await page.waitForSelector('#study-peak-box:not([hidden])');
  const optimize = host.callsOf('optimize')[0].args.req;
  assert.deepEqual([optimize.target, optimize.from, optimize.to, optimize.objective], [ap, 55, 85, 'isp']);
  assert.match(
    await page.textContent('#study-peak-box .big'),
    /^Peak Isp \d{3}\.\d s at 80\.0% Ammonium perchlorate \(AP\)$/,
  );
  assert.match(
    await page.textContent('#study-peak-box p'),
    /^c\* [\d,]+ ft\/s · chamber [\d,]+ K · density \d\.\d{3} g\/cc$/,
  );
  await page.click('#study-peak-box button');
  assert.deepEqual(await recipeGrams(page), [80, 13.333, 6.667]);
  assert.equal(await shownView(page), 'formulation');
  await host.waitForCalls('solve_formulation');
  assert.deepEqual(host.pageErrors, []);
});

test('a map: the heat map with its best cell, the box, and both shares applied', async (t) => {
  const host = await open(t);
  const { page } = host;
  const [ap, htpb] = await setRecipe(host, RECIPE);
  await openStudies(host);
  await chooseKind(page, 'map');
  await run(page);
  assert.equal(await page.isHidden('#study-error'), true, await page.textContent('#study-error'));

  const call = host.callsOf('sweep_map')[0];
  const { req } = call.args;
  assert.deepEqual(
    [req.a, req.a_from, req.a_to, req.b, req.b_from, req.b_to, req.steps],
    [ap, 62, 78, htpb, 12, 28, 11],
  );
  const cells = call.result;
  assert.equal(cells.length, 121);
  let best = null;
  for (const cell of cells) {
    if (cell.point.ok && (!best || cell.point.isp_shifting > best.point.isp_shifting)) best = cell;
  }

  assert.equal(
    await page.textContent('#study-title'),
    'Specific impulse over Ammonium perchlorate (AP) and R45 HTPB (UTC)',
  );
  assert.equal(await page.locator('#study-chart svg rect[stroke-dasharray]').count(), 1, 'the best cell outlined');
  assert.equal(await page.locator('#study-chart svg circle').count() > 0, true, 'the current recipe ringed');
  const fixed = (value) => value.toFixed(1);
  assert.equal(
    await page.textContent('#study-peak-box .big'),
    `Best Isp ${fixed(best.point.isp_shifting)} s at ${fixed(best.a)}% Ammonium perchlorate (AP), ` +
      `${fixed(best.b)}% R45 HTPB (UTC)`,
  );
  assert.match(
    await page.textContent('#study-peak-box p'),
    /^Outlined on the map; the ring is the current recipe\. c\* /,
  );
  const rows = await tableRows(page);
  assert.equal(rows.length, 121);
  assert.deepEqual(rows[1].slice(0, 2), ['63.60', '12.00']);

  await page.click('#study-peak-box button');
  const round = (grams) => Math.round(grams * 1000) / 1000;
  assert.deepEqual(await recipeGrams(page), [round(best.a), round(best.b), round(100 - best.a - best.b)]);
  assert.equal(await shownView(page), 'formulation');
  assert.deepEqual(host.pageErrors, []);
});

test('a pressure study in MPa is sent in psi; a nozzle study shows its rows, refuses ratios below 1', async (t) => {
  const host = await open(t);
  const { page } = host;
  await page.selectOption('#unit-system', 'si');
  await setRecipe(host, RECIPE);
  await openStudies(host);

  await chooseKind(page, 'pressure');
  assert.deepEqual(await fields(page, 'study-from', 'study-to'), ['1.5', '14']);
  assert.equal(await page.textContent('#study-from-label'), 'From (MPa)');
  await page.fill('#study-steps', '');
  await run(page);
  const { req } = host.callsOf('sweep')[0].args;
  assert.equal(req.kind, 'pressure');
  assert.equal(req.target, null);
  assert.ok(Math.abs(req.from - 217.5566070) < 1e-6, `${req.from}`);
  assert.ok(Math.abs(req.to - 14 * 145.037738) < 1e-9, `${req.to}`);
  assert.equal(req.steps, 31, 'an empty count sends the default');
  assert.equal(await page.textContent('#study-title'), 'Specific impulse versus chamber pressure');
  const pressureRows = await tableRows(page);
  assert.equal(pressureRows[0][0], '1.50');
  assert.equal(
    await page.$eval('#study-table th', (th) => th.textContent),
    'Chamber pressure (MPa)',
  );

  await chooseKind(page, 'nozzle');
  assert.deepEqual(await fields(page, 'study-from', 'study-to'), ['1', '30']);
  assert.equal(await page.isHidden('#study-steps-wrap'), true);
  assert.equal(await page.textContent('#study-from-label'), 'From ratio');
  await run(page);
  const nozzleRows = await tableRows(page);
  assert.deepEqual(
    nozzleRows.map((row) => row[0]),
    Array.from({ length: 30 }, (_, i) => String(i + 1)),
  );
  assert.equal(await page.textContent('#study-title'), 'Specific impulse versus expansion ratio');
  assert.equal(await page.isHidden('#study-metric-wrap'), true);

  for (const [from, to] of [
    ['0.5', '30'],
    ['5', '150'],
  ]) {
    await page.fill('#study-from', from);
    await page.fill('#study-to', to);
    await run(page);
    assert.equal(await page.textContent('#study-error'), 'Expansion ratios must be between 1 and 100.');
    assert.equal((await tableRows(page)).length, 30, 'the previous study stays drawn');
  }
  assert.deepEqual(host.pageErrors, []);
});

test('a study belongs to the recipe it was run on: a recipe opened, a preset loaded or a new one drops it', async (t) => {
  const host = await open(t);
  const { page } = host;
  const other = path.join(host.home, 'Documents', 'Other.omrec');
  fs.mkdirSync(path.dirname(other), { recursive: true });
  const { result } = await host.command('list_ingredients');
  fs.writeFileSync(other, JSON.stringify({
    format: 'ombrel-recipe',
    version: 1,
    name: 'Other',
    items: [{ name: 'POTASSIUM NITRATE', grams: 65 }, { name: 'SORBITOL', grams: 35 }],
  }));
  assert.ok(result.length > 0);
  const ways = [
    ['an opened recipe', async () => {
      host.dialogs('open_recipe', [other]);
      await page.click('#btn-open');
      await page.waitForFunction(() => $('recipe-name').value === 'Other');
    }],
    ['a new recipe', async () => {
      await page.click('#btn-new');
      await page.waitForFunction(() => recipe.length === 0);
    }],
    ['a preset', async () => {
      await page.evaluate(async () => {
        const preset = presets.find((entry) => !entry.recipe);
        await loadPreset(preset);
      });
    }],
  ];
  for (const [way, load] of ways) {
    await page.click('button.nav[data-view="formulation"]');
    await setRecipe(host, RECIPE);
    await page.fill('#recipe-name', 'Red');
    await page.evaluate(() => markSaved());
    await openStudies(host);
    // The smallest study there is: the recipe at two chamber pressures.
    await chooseKind(page, 'pressure');
    await page.fill('#study-steps', '2');
    await run(page);
    assert.equal(await page.isVisible('#study-out'), true, way);
    await page.click('button.nav[data-view="formulation"]');
    await load();
    await openStudies(host);
    assert.equal(await page.isHidden('#study-out'), true, way);
    assert.equal(await page.evaluate(() => study), null, way);
  }
  assert.deepEqual(host.pageErrors, []);
});

test('a mix study and a map in light and dark: laid out within the window and readable', async (t) => {
  const folder = pictureFolder();
  for (const scheme of ['light', 'dark']) {
    const host = await open(t, { colorScheme: scheme, viewport: { width: 1440, height: 1500 } });
    const { page } = host;
    await openStudies(host);
    assert.equal(await page.isVisible('#study-empty'), true);
    assert.equal(await page.isDisabled('#study-run'), true);
    assert.equal(await page.inputValue('#study-from'), '', 'no range without a recipe');
    await page.screenshot({ path: path.join(folder, `studies-empty-${scheme}.png`) });
    await assertPicture(page, 'body', scheme);
    await setRecipe(host, RECIPE);
    await openStudies(host);
    assert.deepEqual(await fields(page, 'study-from', 'study-to'), ['55', '85']);
    await run(page);
    await page.click('#view-studies details.study-data summary');
    await page.click('#study-peak');
    await page.waitForSelector('#study-peak-box:not([hidden])', { timeout: RUN_TIMEOUT });
    await page.screenshot({ path: path.join(folder, `studies-mix-${scheme}.png`), fullPage: true });
    await assertPicture(page, 'body', scheme);
    await chooseKind(page, 'map');
    await run(page);
    await page.screenshot({ path: path.join(folder, `studies-map-${scheme}.png`), fullPage: true });
    await assertPicture(page, 'body', scheme);
    assert.deepEqual(host.pageErrors, []);
  }
});
