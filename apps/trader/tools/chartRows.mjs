// A build-time change to the chart library: every update of a series' newest
// bar made each of its views rebuild one drawing item per bar of the whole
// series (20,000 objects a tick on a long chart, and as much again per
// indicator series when a bar closes), though only the last one changed.
// Here a view keeps the items of rows that are still the same row objects at
// the same index; the library replaces a row object whenever its values
// change and only renumbers one in place, which the index check catches.
// Option changes still restyle every item (the library does that apart).
// Each update also made the series' row list map all its rows to their
// indices (about 0.2 ms for 20,000 rows in Chromium), a list only read with
// the time scale's whitespace option: it is made when first read after a
// change of rows instead.
// The sites are found by their exact text in the pinned version; on any
// other version the build stops instead of shipping an unpatched or
// mispatched library.

import { patchCanvasTarget, patchRepaint, replaceEach } from './chartRepaint.mjs'

const LIBRARY = /[\\/]lightweight-charts[\\/]dist[\\/]lightweight-charts\.(production|development)\.mjs$/
const CANVAS_TARGET = /[\\/]fancy-canvas[\\/]canvas-rendering-target\.mjs$/

/** Per build: the rebuild expression's start and the item/row fields of that build. */
const BUILDS = {
  production: { site: /this\.kg=this\.ae\.Ua\(\)\.Bh\(\)\.map\(/g, items: 'this.kg', time: 'wt', index: '$n' },
  development: {
    site: /this\._internal__items = this\._internal__series\._internal_conflatedBars\(\)\._internal_rows\(\)\s*\.map\(/g,
    items: 'this._internal__items',
    time: '_internal_time',
    index: '_internal_index',
  },
}

const SITES = 3
const HELPER = '__keepBarItems'

/** The row list's index list, per build: made at each change of rows, and made when read instead. */
const INDICES = {
  'index list': {
    production: {
      from: 'this.xh=t,this.Ph=t.map((t=>t.$n))}Lh(){return this.Ph}',
      to: 'this.xh=t,this.Ph=null}Lh(){return this.Ph??=this.xh.map((t=>t.$n))}',
    },
    development: {
      from: `        this._private__items = plotRows;
        this._private__indices = plotRows.map((plotRow) => plotRow._internal_index);
    }
    // TimePointIndex values for fulfilled data points
    _internal_indices() {
        return this._private__indices;
    }`,
      to: `        this._private__items = plotRows;
        this._private__indices = null;
    }
    // TimePointIndex values for fulfilled data points
    _internal_indices() {
        return this._private__indices ??= this._private__items.map((plotRow) => plotRow._internal_index);
    }`,
    },
  },
}

/**
 * The items for `rows`: an item of the last rebuild is kept where its row is
 * the same object at the same place and still has the index the item was made
 * for; every other one is made anew. `view.__barRows` holds the rows of the
 * last rebuild. Both lists are updated in place: two new arrays of every bar
 * per series and update cost more than the rebuild saved. Only the view reads
 * its items, and it makes its drawing data from them right after.
 */
export function keepBarItems(items, view, rows, make, time, index) {
  const kept = view.__barRows
  if (kept === undefined) {
    view.__barRows = rows.slice()
    return rows.map((row, i) => make(row, i))
  }
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i]
    if (i >= items.length || kept[i] !== row || items[i][time] !== row[index]) {
      items[i] = make(row, i)
      kept[i] = row
    }
  }
  items.length = rows.length
  kept.length = rows.length
  return items
}

const helper = (time, index) =>
  `\nconst ${HELPER} = (items, view, rows, make) => (${keepBarItems.toString()})(items, view, rows, make, ${JSON.stringify(time)}, ${JSON.stringify(index)});\n`

/** The library's code with its per-bar item rebuilds keeping unchanged items and its index list made when read; throws where the code is not the expected one. */
export function patchChartLibrary(code, build) {
  const b = BUILDS[build]
  const sites = code.match(b.site)?.length ?? 0
  if (sites !== SITES) {
    throw new Error(`chart library: expected ${SITES} bar item rebuilds in the ${build} build, found ${sites}; check tools/chartRows.mjs against this version`)
  }
  const rows = (site) => site.slice(site.indexOf('=') + 1, site.lastIndexOf('.map(')).trim()
  const kept = code.replace(b.site, (site) => `${b.items}=${HELPER}(${b.items},this,${rows(site)},`)
  return replaceEach(kept, INDICES, build, 'tools/chartRows.mjs') + helper(b.time, b.index)
}

/** Vite plugin applying `patchChartLibrary` and the repaint changes of chartRepaint.mjs to whichever build of the library a page imports, and the context keeping to its canvas helper. */
export function chartRows() {
  return {
    name: 'chart-rows',
    enforce: 'pre',
    transform(code, id) {
      const file = id.split('?')[0]
      if (CANVAS_TARGET.test(file)) return { code: patchCanvasTarget(code), map: null }
      const m = LIBRARY.exec(file)
      return m ? { code: patchRepaint(patchChartLibrary(code, m[1]), m[1]), map: null } : null
    },
  }
}
