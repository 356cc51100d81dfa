// What a user sees in a picture of the page, checked where the picture is taken: the region is drawn
// with a size, nothing in it spills out of its box, is cut off, or runs past the region's edges, and
// its text reads against its background in the scheme asked for (light text on a dark ground in dark).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';

// Where the tests keep their pictures for a person to look at.
export function pictureFolder() {
  const folder = fileURLToPath(new URL('test-results/', import.meta.url));
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

// The problems of the region's layout, as sentences; none when it is laid out well.
function layoutProblems(selector) {
  const root = document.querySelector(selector);
  if (!root) return [`${selector} is not in the page`];
  const region = root.getBoundingClientRect();
  if (region.width < 1 || region.height < 1) return [`${selector} is not drawn (${region.width} x ${region.height} px)`];

  const describe = (node) => {
    const own = node.id ? `#${node.id}` : `${node.tagName.toLowerCase()}${[...node.classList].map((name) => `.${name}`).join('')}`;
    const holder = node.id ? null : node.parentElement?.closest('[id]');
    const text = node.textContent.trim().replace(/\s+/g, ' ').slice(0, 40);
    return `${holder ? `#${holder.id} ` : ''}${own}${text ? ` ("${text}")` : ''}`;
  };
  const scrolls = (style) => ['auto', 'scroll'].includes(style.overflowX);
  // Content inside a box that scrolls sideways is reached by scrolling: its edges are not the region's.
  const scrolledBetween = (node) => {
    for (let up = node.parentElement; up && up !== root; up = up.parentElement) {
      if (scrolls(getComputedStyle(up))) return true;
    }
    return false;
  };

  // A box of a pixel or less is text kept for screen readers only, out of sight on purpose.
  const unseen = (node) => {
    for (let up = node; up && up !== root.parentElement; up = up.parentElement) {
      const box = up.getBoundingClientRect();
      if (box.width <= 1 && box.height <= 1) return true;
    }
    return false;
  };

  const problems = [];
  for (const node of [root, ...root.querySelectorAll('*')]) {
    if (node.getClientRects().length === 0) continue;
    const style = getComputedStyle(node);
    if (style.visibility === 'hidden' || style.position === 'fixed' || unseen(node)) continue;
    if (node !== root && !scrolledBetween(node)) {
      const box = node.getBoundingClientRect();
      if (box.width > 0 && (box.left < region.left - 1 || box.right > region.right + 1)) {
        problems.push(`${describe(node)} runs past the side of ${selector}: ${Math.round(box.left)} to ` +
          `${Math.round(box.right)} px, the region ${Math.round(region.left)} to ${Math.round(region.right)} px`);
      }
    }
    // Form fields and pictures scroll or scale their own content.
    if (node.clientWidth === 0 || node.matches('input, textarea, select, svg, svg *, img, canvas')) continue;
    const wide = node.scrollWidth > node.clientWidth + 1;
    const tall = node.scrollHeight > node.clientHeight + 1;
    if (wide && style.overflowX === 'visible') {
      problems.push(`${describe(node)} spills out of its box: ${node.scrollWidth} px of content in ${node.clientWidth} px`);
    }
    if (wide && style.overflowX === 'hidden' && style.textOverflow !== 'ellipsis') {
      problems.push(`${describe(node)} cuts off its content: ${node.scrollWidth} px shown in ${node.clientWidth} px`);
    }
    if (tall && style.overflowY === 'hidden') {
      problems.push(`${describe(node)} cuts off its content: ${node.scrollHeight} px high shown in ${node.clientHeight} px`);
    }
  }
  return problems;
}

// The region's text colour and the colour drawn behind it, as [r, g, b] from 0 to 255.
function regionColours(selector) {
  const rgb = (text) => text.match(/[\d.]+/g).map(Number);
  const root = document.querySelector(selector);
  let ground = root;
  while (ground && rgb(getComputedStyle(ground).backgroundColor)[3] === 0) ground = ground.parentElement;
  return {
    text: rgb(getComputedStyle(root).color).slice(0, 3),
    ground: rgb(getComputedStyle(ground ?? document.documentElement).backgroundColor).slice(0, 3),
  };
}

// Relative luminance, and the contrast ratio of two colours, as the web's accessibility guidelines define them.
function luminance([r, g, b]) {
  const linear = (channel) => {
    const c = channel / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

export function contrast(first, second) {
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

// The region (a selector; the whole window by default) is laid out well and reads in its scheme.
export async function assertPicture(page, selector = 'body', scheme = 'light') {
  assert.deepEqual(await page.evaluate(layoutProblems, selector), [], `the picture of ${selector} (${scheme})`);
  const { text, ground } = await page.evaluate(regionColours, selector);
  const ratio = contrast(text, ground);
  assert.ok(ratio >= 4.5, `${selector} (${scheme}): text rgb(${text}) on rgb(${ground}) has a contrast of ${ratio.toFixed(2)}`);
  const darkGround = luminance(ground) < luminance(text);
  assert.equal(darkGround, scheme === 'dark', `${selector} draws ${darkGround ? 'light text on dark' : 'dark text on light'} in the ${scheme} scheme`);
}
