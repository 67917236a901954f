// Build-time changes to what the chart library does at each repaint, which
// on a chart with many panes is every pane and axis at every tick:
// - a histogram worked out the pixel columns of all its visible bars anew (one
//   object per bar), though they only change with the bars' places, the bar
//   spacing and the pixel ratio: the columns of the last repaint are kept
//   while each visible bar still has the same place and index;
// - a histogram filled each column at every repaint, though its columns only
//   change with its bars, its scale and the view: opaque columns are drawn
//   once into a picture, which is copied while every visible column has the
//   same place, row and colour; opaque columns that changed (all of them
//   when the view moves on by a bar) are written into it as pixels, which
//   costs far less than a fill per column;
// - a series' last-value labels were worked out (prices formatted, colours
//   parsed) also for a series that shows neither its last value nor a title,
//   whose labels then stay hidden anyway: such a series skips that work;
// - every pane renderer saved, reset and restored the canvas state around its
//   drawing even when it had nothing to draw (a hidden crosshair and its
//   markers, hidden price lines, lines drawn elsewhere): each such renderer
//   says when it is empty, by the same test its drawing starts with, and is
//   then passed over; a line series drawing neither line nor markers is
//   passed over before its view works out its points;
// - every repaint of every canvas asked the canvas for its 2D context with
//   options, which costs more than the rest of a small canvas's setup (the
//   browser reads the options each time, though a canvas has one context for
//   life): the context is asked for once per canvas and kept;
// - the top layer of every pane and price axis (crosshair, its labels) was
//   cleared at every repaint though it is empty while no crosshair shows: it
//   is cleared before something draws on it, or after a repaint that drew;
// - the pane and axis backgrounds, the grid and each price label saved and
//   restored the canvas state inside the state their area already saves and
//   restores around them (a label twice): they draw in that one;
// - every price axis drew its background, border and tick marks with their
//   texts at every repaint, though they only change with the axis's marks,
//   size, colours and font (its price labels move at each tick, its marks
//   seldom): they are drawn once into a picture, copied while they stay;
// - a price label worked out what it shows (its place, text and colours)
//   anew each time it was asked, which placing the labels of an axis does
//   many times over (sorting them by place) and its drawing again: it is
//   worked out once per repaint of the chart, in which none of that changes.
// What is drawn stays the same. The sites are found by their exact text in
// the pinned version; on any other version the build stops instead of
// shipping an unpatched library.

/** Histogram columns, per build: the exact text replaced, and the field names the helpers read. */
const COLUMNS = {
  production: {
    from:
      'ht(t){this.qt=t,this.MS=[]}et({context:t,horizontalPixelRatio:i,verticalPixelRatio:n}){if(null===this.qt||0===this.qt.ot.length||null===this.qt.lt)return;this.MS.length||this.gS(i);' +
      'const s=Math.max(1,Math.floor(n)),e=Math.round(this.qt.bS*n)-Math.floor(s/2),r=e+s;for(let i=this.qt.lt.from;i<this.qt.lt.to;i++){const h=this.qt.ot[i],a=this.MS[i-this.qt.lt.from],l=Math.round(h.ut*n);let o,_;t.fillStyle=h.sh,l<=e?(o=l,_=r):(o=e,_=l-Math.floor(s/2)+s),t.fillRect(a.Na,o,a.bi-a.Na+1,_-o)}}',
    to:
      'ht(t){this.qt=t}et({context:t,horizontalPixelRatio:i,verticalPixelRatio:n,bitmapSize:s}){if(null===this.qt||0===this.qt.ot.length||null===this.qt.lt)return;__sameColumns(this.MS,this.qt,i)||(this.gS(i),__stampColumns(this.MS,this.qt,i));' +
      '__paintColumns(this,t,this.qt,this.MS,n,s)}',
    fields: {
      items: 'ot',
      range: 'lt',
      spacing: 'ml',
      x: '_t',
      time: 'wt',
      center: 'ce',
      columnTime: 'wt',
      base: 'bS',
      y: 'ut',
      colour: 'sh',
      left: 'Na',
      right: 'bi',
    },
  },
  development: {
    from: `    _internal_setData(data) {
        this._private__data = data;
        this._private__precalculatedCache = [];
    }
    _internal__drawImpl({ context: ctx, horizontalPixelRatio, verticalPixelRatio }) {
        if (this._private__data === null || this._private__data._internal_items.length === 0 || this._private__data._internal_visibleRange === null) {
            return;
        }
        if (!this._private__precalculatedCache.length) {
            this._private__fillPrecalculatedCache(horizontalPixelRatio);
        }
        const tickWidth = Math.max(1, Math.floor(verticalPixelRatio));
        const histogramBase = Math.round((this._private__data._internal_histogramBase) * verticalPixelRatio);
        const topHistogramBase = histogramBase - Math.floor(tickWidth / 2);
        const bottomHistogramBase = topHistogramBase + tickWidth;
        for (let i = this._private__data._internal_visibleRange.from; i < this._private__data._internal_visibleRange.to; i++) {
            const item = this._private__data._internal_items[i];
            const current = this._private__precalculatedCache[i - this._private__data._internal_visibleRange.from];
            const y = Math.round(item._internal_y * verticalPixelRatio);
            ctx.fillStyle = item._internal_barColor;
            let top;
            let bottom;
            if (y <= topHistogramBase) {
                top = y;
                bottom = bottomHistogramBase;
            }
            else {
                top = topHistogramBase;
                bottom = y - Math.floor(tickWidth / 2) + tickWidth;
            }
            ctx.fillRect(current._internal_left, top, current._internal_right - current._internal_left + 1, bottom - top);
        }
    }`,
    to: `    _internal_setData(data) {
        this._private__data = data;
    }
    _internal__drawImpl({ context: ctx, horizontalPixelRatio, verticalPixelRatio, bitmapSize }) {
        if (this._private__data === null || this._private__data._internal_items.length === 0 || this._private__data._internal_visibleRange === null) {
            return;
        }
        if (!__sameColumns(this._private__precalculatedCache, this._private__data, horizontalPixelRatio)) {
            this._private__fillPrecalculatedCache(horizontalPixelRatio);
            __stampColumns(this._private__precalculatedCache, this._private__data, horizontalPixelRatio);
        }
        __paintColumns(this, ctx, this._private__data, this._private__precalculatedCache, verticalPixelRatio, bitmapSize);
    }`,
    fields: {
      items: '_internal_items',
      range: '_internal_visibleRange',
      spacing: '_internal_barSpacing',
      x: '_internal_x',
      time: '_internal_time',
      center: '_internal_center',
      columnTime: '_internal_time',
      base: '_internal_histogramBase',
      y: '_internal_y',
      colour: '_internal_barColor',
      left: '_internal_left',
      right: '_internal_right',
    },
  },
}

/**
 * Whether `columns`, worked out for an earlier repaint, still fit `data`: the
 * same bar spacing and pixel ratio, and every visible bar at the same place
 * with the same index as when they were made. `f` names the library's fields.
 */
export function sameColumns(columns, data, ratio, f) {
  const range = data[f.range]
  if (!columns.length || range === null || columns.length !== range.to - range.from) return false
  if (columns.__spacing !== data[f.spacing] || columns.__ratio !== ratio) return false
  const items = data[f.items]
  for (let i = range.from; i < range.to; i++) {
    const column = columns[i - range.from]
    const item = items[i]
    if (column[f.center] !== item[f.x] * ratio || column[f.columnTime] !== item[f.time]) return false
  }
  return true
}

/** Marks freshly made columns with what they were made for besides the bars. */
export function stampColumns(columns, data, ratio, f) {
  columns.__spacing = data[f.spacing]
  columns.__ratio = ratio
}

/**
 * Fills the visible columns of `data` as the library's histogram does: one
 * rectangle per bar from the base line to the bar's row, in the bar's colour.
 */
export function drawColumns(ctx, data, columns, ratio, f) {
  const range = data[f.range]
  const items = data[f.items]
  const tick = Math.max(1, Math.floor(ratio))
  const baseTop = Math.round(data[f.base] * ratio) - Math.floor(tick / 2)
  const baseBottom = baseTop + tick
  let colour
  for (let i = range.from; i < range.to; i++) {
    const item = items[i]
    const column = columns[i - range.from]
    const y = Math.round(item[f.y] * ratio)
    // Bars of one colour in a row set it once.
    if (i === range.from || item[f.colour] !== colour) ctx.fillStyle = colour = item[f.colour]
    let top
    let bottom
    if (y <= baseTop) {
      top = y
      bottom = baseBottom
    } else {
      top = baseTop
      bottom = y - Math.floor(tick / 2) + tick
    }
    ctx.fillRect(column[f.left], top, column[f.right] - column[f.left] + 1, bottom - top)
  }
}

/**
 * Writes the visible columns of `data` into `image` (an ImageData the size of
 * the canvas, cleared first) as the library's histogram fills them, for
 * opaque colours only: an opaque fill sets each pixel it covers to the
 * colour's pixel, the later column's where two meet, clipped to the canvas.
 * `pixelOf(colour)` gives that pixel as the image's 32-bit word (null where
 * it has none); returns false, the image then unfinished, on a colour without.
 */
export function writeColumns(image, data, columns, ratio, f, pixelOf) {
  const range = data[f.range]
  const items = data[f.items]
  const width = image.width
  const height = image.height
  const pixels = new Uint32Array(image.data.buffer, image.data.byteOffset, width * height)
  pixels.fill(0)
  const tick = Math.max(1, Math.floor(ratio))
  const baseTop = Math.round(data[f.base] * ratio) - Math.floor(tick / 2)
  const baseBottom = baseTop + tick
  let colour
  let pixel = null
  for (let i = range.from; i < range.to; i++) {
    const item = items[i]
    if (i === range.from || item[f.colour] !== colour) {
      colour = item[f.colour]
      pixel = pixelOf(colour)
      if (pixel === null) return false
    }
    const column = columns[i - range.from]
    const y = Math.round(item[f.y] * ratio)
    const top = Math.max(0, y <= baseTop ? y : baseTop)
    const bottom = Math.min(height, y <= baseTop ? baseBottom : y - Math.floor(tick / 2) + tick)
    const left = Math.max(0, column[f.left])
    const right = Math.min(width - 1, column[f.right])
    for (let row = top; row < bottom; row++) {
      for (let x = row * width + left, end = row * width + right; x <= end; x++) pixels[x] = pixel
    }
  }
  return true
}

/**
 * The pixel an opaque `colour` fills a canvas of `colorSpace` with, as one
 * 32-bit word of its ImageData, found once by filling a pixel and kept in
 * `known`; null without a document or for a colour that leaves it translucent.
 */
export function colourPixel(known, colour, colorSpace) {
  const key = `${colorSpace} ${colour}`
  let pixel = known.get(key)
  if (pixel === undefined) {
    pixel = null
    const ctx = typeof document === 'undefined' ? null : document.createElement('canvas').getContext('2d', { willReadFrequently: true, colorSpace })
    if (ctx && typeof colour === 'string') {
      ctx.canvas.width = 1
      ctx.canvas.height = 1
      ctx.fillStyle = colour
      ctx.fillRect(0, 0, 1, 1)
      const data = ctx.getImageData(0, 0, 1, 1).data
      if (data[3] === 255) pixel = new Uint32Array(data.buffer, data.byteOffset, 1)[0]
    }
    known.set(key, pixel)
  }
  return pixel
}

/**
 * Draws a histogram's columns, through a picture of them once they stay put.
 * `owner.__columns` holds what the last repaint drew: the column objects, the
 * base line, the pixel ratio, the canvas size and each visible bar's row and
 * colour. Opaque columns that changed since then are written as pixels into
 * the picture, which is copied while they stay the same; where their pixels
 * are not known they are filled on the canvas, and drawn once into a picture
 * when drawn the same way twice in a row. Only opaque columns go through a
 * picture: an opaque pixel copied is the pixel filled, a translucent one
 * would blend twice. `canvasFor(width, height, ctx, old)` gives a canvas for
 * a picture (null where there is none), `opaque(colour)` tells an opaque
 * colour and `pixelOf(colour, colorSpace)` gives its pixel (null if unknown).
 */
export function paintColumns(owner, ctx, data, columns, ratio, size, f, canvasFor, opaque, pixelOf) {
  const range = data[f.range]
  const items = data[f.items]
  const base = data[f.base]
  const kept = owner.__columns
  let same =
    kept !== undefined &&
    kept.columns === columns &&
    kept.base === base &&
    kept.ratio === ratio &&
    kept.from === range.from &&
    kept.width === size.width &&
    kept.height === size.height
  for (let i = range.from; i < range.to && same; i++) {
    const item = items[i]
    same = kept.rows[i - range.from] === Math.round(item[f.y] * ratio) && kept.colours[i - range.from] === item[f.colour]
  }
  if (same && kept.pictured) {
    ctx.drawImage(kept.canvas, 0, 0)
    return
  }
  if (same) {
    let allOpaque = true
    for (let i = range.from; i < range.to && allOpaque; i++) allOpaque = opaque(items[i][f.colour])
    const canvas = allOpaque ? canvasFor(size.width, size.height, ctx, kept.canvas) : null
    const picture = canvas?.getContext('2d')
    if (picture) {
      picture.clearRect(0, 0, size.width, size.height)
      drawColumns(picture, data, columns, ratio, f)
      kept.canvas = canvas
      kept.pictured = true
      ctx.drawImage(canvas, 0, 0)
      return
    }
  }
  let pictured = false
  let canvas = kept?.canvas
  let image = kept?.image
  if (!same) {
    // Opaque columns that changed are written as pixels into the picture and
    // copied: filling each column costs far more than writing its pixels.
    let allOpaque = true
    for (let i = range.from; i < range.to && allOpaque; i++) allOpaque = opaque(items[i][f.colour])
    const fresh = allOpaque ? canvasFor(size.width, size.height, ctx, kept?.canvas) : null
    const picture = fresh?.getContext('2d')
    if (picture) {
      if (image?.width !== size.width || image?.height !== size.height) image = picture.createImageData(size.width, size.height)
      const space = picture.getContextAttributes?.().colorSpace ?? 'srgb'
      if (writeColumns(image, data, columns, ratio, f, (colour) => pixelOf(colour, space))) {
        picture.putImageData(image, 0, 0)
        ctx.drawImage(fresh, 0, 0)
        canvas = fresh
        pictured = true
      }
    }
  }
  if (!pictured) drawColumns(ctx, data, columns, ratio, f)
  if (same) return
  const rows = new Array(range.to - range.from)
  const colours = new Array(range.to - range.from)
  for (let i = range.from; i < range.to; i++) {
    rows[i - range.from] = Math.round(items[i][f.y] * ratio)
    colours[i - range.from] = items[i][f.colour]
  }
  owner.__columns = { columns, base, ratio, from: range.from, width: size.width, height: size.height, rows, colours, canvas, image, pictured }
}

/** A canvas of `width` x `height` in the colour space of `ctx`'s, reusing `old` where it fits; null without a document. */
export function pictureCanvas(width, height, ctx, old) {
  if (old !== undefined && old.width === width && old.height === height) return old
  if (typeof document === 'undefined') return null
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  const colorSpace = ctx.getContextAttributes?.().colorSpace
  return canvas.getContext('2d', colorSpace ? { colorSpace } : undefined) ? canvas : null
}

/**
 * Whether a CSS colour covers what is under it, found once per colour by
 * filling it over black and over white, and kept in `known`.
 */
export function opaqueColour(known, colour) {
  let opaque = known.get(colour)
  if (opaque === undefined) {
    opaque = false
    const ctx = typeof document === 'undefined' ? null : document.createElement('canvas').getContext('2d', { willReadFrequently: true })
    if (ctx && typeof colour === 'string') {
      ctx.canvas.width = 2
      ctx.canvas.height = 1
      ctx.fillStyle = '#000'
      ctx.fillRect(0, 0, 1, 1)
      ctx.fillStyle = '#fff'
      ctx.fillRect(1, 0, 1, 1)
      ctx.fillStyle = colour
      ctx.fillRect(0, 0, 2, 1)
      const p = ctx.getImageData(0, 0, 2, 1).data
      opaque = p[0] === p[4] && p[1] === p[5] && p[2] === p[6] && p[3] === 255 && p[7] === 255
    }
    known.set(colour, opaque)
  }
  return opaque
}

/** Last-value labels of a series that shows neither its last value nor a title, per build. */
const HIDDEN_LABELS = {
  production: {
    from: 'const e=s.N(),r=e.lastValueVisible,h=""!==s.He(),a=0===e.seriesLastValueMode,l=s.Ae(!1);if(l.Le)return;',
    to: 'const e=s.N(),r=e.lastValueVisible,h=""!==s.He(),a=0===e.seriesLastValueMode;if(!r&&!h)return;const l=s.Ae(!1);if(l.Le)return;',
  },
  development: {
    from: `        const showPriceAndPercentage = seriesOptions.seriesLastValueMode === 0 /* PriceAxisLastValueMode.LastPriceAndPercentageValue */;
        const lastValueData = source._internal_lastValueData(false);`,
    to: `        const showPriceAndPercentage = seriesOptions.seriesLastValueMode === 0 /* PriceAxisLastValueMode.LastPriceAndPercentageValue */;
        if (!showSeriesLastValue && !showSymbolLabel) {
            return;
        }
        const lastValueData = source._internal_lastValueData(false);`,
  },
}

/** Pane renderers that skip their canvas state when they have nothing to draw, per build. */
const EMPTY_RENDERERS = {
  production: {
    from: 'class R{st(t,i,n){t.useBitmapCoordinateSpace((t=>this.et(t,i,n)))}}',
    to: 'class R{st(t,i,n){this.__empty?.()||t.useBitmapCoordinateSpace((t=>this.et(t,i,n)))}}',
  },
  development: {
    from: `class BitmapCoordinatesPaneRenderer {
    _internal_draw(target, isHovered, hitTestData) {
        target.useBitmapCoordinateSpace(`,
    to: `class BitmapCoordinatesPaneRenderer {
    _internal_draw(target, isHovered, hitTestData) {
        if (this.__empty?.()) {
            return;
        }
        target.useBitmapCoordinateSpace(`,
  },
}

// Each `__empty` is the test the renderer's own drawing returns early on.
const EMPTY_MARKERS = {
  production: {
    from: 'class D extends R{constructor(){super(...arguments),this.rt=null}ht(t){this.rt=t}et(',
    to: 'class D extends R{constructor(){super(...arguments),this.rt=null}ht(t){this.rt=t}__empty(){return null===this.rt||null===this.rt.lt}et(',
  },
  development: {
    from: `class PaneRendererMarks extends BitmapCoordinatesPaneRenderer {
    constructor() {`,
    to: `class PaneRendererMarks extends BitmapCoordinatesPaneRenderer {
    __empty() {
        return this._internal__data === null || this._internal__data._internal_visibleRange === null;
    }
    constructor() {`,
  },
}

const EMPTY_CROSSHAIR = {
  production: {
    from: 'class E extends R{constructor(t){super(),this.qt=t}et(',
    to: 'class E extends R{constructor(t){super(),this.qt=t}__empty(){return null===this.qt||!this.qt.Yt.It&&!this.qt.Kt.It}et(',
  },
  development: {
    from: `class CrosshairRenderer extends BitmapCoordinatesPaneRenderer {
    constructor(data) {`,
    to: `class CrosshairRenderer extends BitmapCoordinatesPaneRenderer {
    __empty() {
        return this._private__data === null || (!this._private__data._internal_vertLine._internal_visible && !this._private__data._internal_horzLine._internal_visible);
    }
    constructor(data) {`,
  },
}

const EMPTY_PRICE_LINE = {
  production: {
    from: 'class lt extends R{constructor(){super(...arguments),this.qt=null}ht(t){this.qt=t}',
    to: 'class lt extends R{constructor(){super(...arguments),this.qt=null}__empty(){return null===this.qt||!1===this.qt.It}ht(t){this.qt=t}',
  },
  development: {
    from: `class HorizontalLineRenderer extends BitmapCoordinatesPaneRenderer {
    constructor() {`,
    to: `class HorizontalLineRenderer extends BitmapCoordinatesPaneRenderer {
    __empty() {
        return this._private__data === null || this._private__data._internal_visible === false;
    }
    constructor() {`,
  },
}

// A line series drawn with neither its line nor point markers.
const EMPTY_LINE = {
  production: {
    from: 'class me extends R{constructor(){super(...arguments),this.rt=null}ht(t){this.rt=t}et(t){if(null===this.rt)return;const{ot:i,lt:n,Cb:s,yb:e,ct:r,Gt:h,Pb:l}=this.rt;if(null===n)return;',
    to: 'class me extends R{constructor(){super(...arguments),this.rt=null}ht(t){this.rt=t}__empty(){return null===this.rt||null===this.rt.lt||void 0===this.rt.yb&&!this.rt.Pb}et(t){if(null===this.rt)return;const{ot:i,lt:n,Cb:s,yb:e,ct:r,Gt:h,Pb:l}=this.rt;if(null===n)return;',
  },
  development: {
    from: `class PaneRendererLineBase extends BitmapCoordinatesPaneRenderer {
    constructor() {`,
    to: `class PaneRendererLineBase extends BitmapCoordinatesPaneRenderer {
    __empty() {
        return this._internal__data === null || this._internal__data._internal_visibleRange === null ||
            (this._internal__data._internal_lineType === undefined && !this._internal__data._internal_pointMarkersRadius);
    }
    constructor() {`,
  },
}

// A line series drawn with neither its line nor point markers has its pane
// view passed over when panes are drawn, before the view works out where its
// visible points are (a hit test still works that out for itself).
const IDLE_LINE_VIEWS = {
  production: {
    from: 'function An(t,i,n){for(const s of t){const t=s.Tt(n);null!==t&&i(t)}}',
    to: 'function An(t,i,n){for(const s of t){if(s.__idle?.())continue;const t=s.Tt(n);null!==t&&i(t)}}',
  },
  development: {
    from: `    for (const view of views) {
        const renderer = view._internal_renderer(pane);
        if (renderer !== null) {
            drawRendererFn(renderer);
        }
    }`,
    to: `    for (const view of views) {
        if (view.__idle?.()) {
            continue;
        }
        const renderer = view._internal_renderer(pane);
        if (renderer !== null) {
            drawRendererFn(renderer);
        }
    }`,
  },
}

const IDLE_LINE = {
  production: {
    from: 'class Ce extends xe{constructor(){super(...arguments),this.Vg=new we}Rb(t,i,n){',
    to: 'class Ce extends xe{constructor(){super(...arguments),this.Vg=new we}__idle(){const t=this.ae.N();return!t.lineVisible&&!t.pointMarkersVisible}Rb(t,i,n){',
  },
  development: {
    from: `class SeriesLinePaneView extends LineHitTestPaneViewBase {
    constructor() {`,
    to: `class SeriesLinePaneView extends LineHitTestPaneViewBase {
    __idle() {
        const options = this._internal__series._internal_options();
        return !options.lineVisible && !options.pointMarkersVisible;
    }
    constructor() {`,
  },
}

// A top layer is cleared through `__clearOnUse` rather than at once; `draws`
// is what the widget draws on it, per build.
const topLayer = (production, development) => ({
  production: {
    from: `this.Mm.applySuggestedBitmapSize();const n=s(this.Mm,i);null!==n&&(n.useBitmapCoordinateSpace((({context:t,bitmapSize:i})=>{t.clearRect(0,0,i.width,i.height)})),${production})}`,
    to: `this.Mm.applySuggestedBitmapSize();const n=s(this.Mm,i);if(null!==n){const __done=__clearOnUse(n,this.Mm.canvasElement);${production},__done()}}`,
  },
  development: {
    from: `        if (topTarget !== null) {
            topTarget.useBitmapCoordinateSpace(({ context: ctx, bitmapSize }) => {
                ctx.clearRect(0, 0, bitmapSize.width, bitmapSize.height);
            });
${development}
        }`,
    to: `        if (topTarget !== null) {
            const clearUnused = __clearOnUse(topTarget, this._private__topCanvasBinding.canvasElement);
${development}
            clearUnused();
        }`,
  },
})

const PANE_TOP = topLayer(
  'this.Cw(n),this.Sw(n,Hn),this.Sw(n,Wn)',
  `            this._private__drawCrosshair(topTarget);
            this._private__drawSources(topTarget, sourceTopPaneViews$1);
            this._private__drawSources(topTarget, sourceLabelPaneViews);`,
)

const AXIS_TOP = topLayer(
  'this.Lm(n),this.yt.Bm(n,this.pm)',
  `            this._private__drawCrosshairLabel(topTarget);
            this._private__pane._internal_drawAdditionalSources(topTarget, this._private__sourceTopPaneViews);`,
)

// Each background is the first thing in its area's saved state; on the price
// axis the border follows it, setting its own colour.
const PANE_BACKGROUND = {
  production: { from: 'r===h?z(t,0,0,n,s,h):', to: 'r===h?__fillCopy(t,0,0,n,s,h):' },
  development: {
    from: '            clearRect(ctx, 0, 0, width, height, bottomColor);',
    to: '            __fillCopy(ctx, 0, 0, width, height, bottomColor);',
  },
}

const AXIS_BACKGROUND = {
  production: { from: 'r===h?z(t,0,0,n,s,r):', to: 'r===h?__fillCopy(t,0,0,n,s,r):' },
  development: {
    from: '            clearRect(ctx, 0, 0, width, height, topColor);',
    to: '            __fillCopy(ctx, 0, 0, width, height, topColor);',
  },
}

// The grid is all of its renderer's drawing.
const GRID = {
  production: {
    from: 't.lineWidth=e,function(t,i){t.save(),t.lineWidth%2&&t.translate(.5,.5),i(),t.restore()}',
    to: 't.lineWidth=e,function(t,i){t.lineWidth%2&&t.translate(.5,.5),i()}',
  },
  development: {
    from: `        const lineWidth = Math.max(1, Math.floor(horizontalPixelRatio));
        ctx.lineWidth = lineWidth;
        strokeInPixel(ctx, () => {
            const data = ensureNotNull(this._private__data);
            if (data._internal_vertLinesVisible) {`,
    to: `        const lineWidth = Math.max(1, Math.floor(horizontalPixelRatio));
        ctx.lineWidth = lineWidth;
        __inPixel(ctx, () => {
            const data = ensureNotNull(this._private__data);
            if (data._internal_vertLinesVisible) {`,
  },
}

// A price label's box (whose colour is also its border's, so it is filled
// alone), then its text with the media space's scale, in one saved state.
const LABEL_BOX = {
  production: {
    from: 'h=t.useBitmapCoordinateSpace((t=>{const h=t.context;h.font=i.k;const a=this.hi(t,i,n,s),l=a.ai;return a.li?N(h,l.oi,l._i,l.ui,l.ci,r,l.di,[l.ft,0,0,l.ft],r):N(h,l.fi,l._i,l.ui,l.ci,r,l.di,[0,l.ft,l.ft,0],r),',
    to: 'h=t.useBitmapCoordinateSpace((t=>{const h=t.context;h.font=i.k;const a=this.hi(t,i,n,s),l=a.ai;a.li?O(h,l.oi,l._i,l.ui,l.ci,[l.ft,0,0,l.ft]):O(h,l.fi,l._i,l.ui,l.ci,[0,l.ft,l.ft,0]),h.fillStyle=r,h.fill(),',
  },
  development: {
    from: `            if (geom._internal_alignRight) {
                drawRoundRectWithBorder(ctx, gb._internal_xOutside, gb._internal_yTop, gb._internal_totalWidth, gb._internal_totalHeight, backgroundColor, gb._internal_horzBorder, [gb._internal_radius, 0, 0, gb._internal_radius], backgroundColor);
            }
            else {
                drawRoundRectWithBorder(ctx, gb._internal_xInside, gb._internal_yTop, gb._internal_totalWidth, gb._internal_totalHeight, backgroundColor, gb._internal_horzBorder, [0, gb._internal_radius, gb._internal_radius, 0], backgroundColor);
            }`,
    to: `            if (geom._internal_alignRight) {
                drawRoundRect(ctx, gb._internal_xOutside, gb._internal_yTop, gb._internal_totalWidth, gb._internal_totalHeight, [gb._internal_radius, 0, 0, gb._internal_radius]);
            }
            else {
                drawRoundRect(ctx, gb._internal_xInside, gb._internal_yTop, gb._internal_totalWidth, gb._internal_totalHeight, [0, gb._internal_radius, gb._internal_radius, 0]);
            }
            ctx.fillStyle = backgroundColor;
            ctx.fill();`,
  },
}

const LABEL_TEXT = {
  production: {
    from: ',a}));t.useMediaCoordinateSpace((({context:t})=>{const n=h.xi;t.font=i.k,t.textAlign=h.li?"right":"left",t.textBaseline="middle",t.fillStyle=e,t.fillText(this.qt.ri,n.Ci,(n._i+n.Si)/2+n.yi)}))}',
    to: ';const o=a.xi;h.scale(t.horizontalPixelRatio,t.verticalPixelRatio),h.textAlign=a.li?"right":"left",h.textBaseline="middle",h.fillStyle=e,h.fillText(this.qt.ri,o.Ci,(o._i+o.Si)/2+o.yi)}))}',
  },
  development: {
    from: `            return geom;
        });
        target.useMediaCoordinateSpace(({ context: ctx }) => {
            const gm = geometry._internal_media;
            ctx.font = rendererOptions._internal_font;
            ctx.textAlign = geometry._internal_alignRight ? 'right' : 'left';`,
    to: `            const gm = geom._internal_media;
            ctx.scale(scope.horizontalPixelRatio, scope.verticalPixelRatio);
            ctx.textAlign = geom._internal_alignRight ? 'right' : 'left';`,
  },
}

/**
 * Clears a top layer only where it may hold something: `target`'s first
 * drawing clears it before it draws, and the returned function, called once
 * the repaint is over, clears it when nothing drew. `canvas.__holds` is false
 * while the canvas is known to be clear (a resize leaves it clear too).
 */
export function clearOnUse(target, canvas) {
  const proto = Object.getPrototypeOf(target)
  let pending = true
  const settle = (holds) => {
    pending = false
    delete target.useBitmapCoordinateSpace
    delete target.useMediaCoordinateSpace
    if (canvas.__holds !== false) proto.useBitmapCoordinateSpace.call(target, ({ context, bitmapSize }) => context.clearRect(0, 0, bitmapSize.width, bitmapSize.height))
    canvas.__holds = holds
  }
  target.useBitmapCoordinateSpace = (f) => (settle(true), target.useBitmapCoordinateSpace(f))
  target.useMediaCoordinateSpace = (f) => (settle(true), target.useMediaCoordinateSpace(f))
  return () => {
    if (pending) settle(false)
  }
}

/**
 * The library's background fill without a saved state of its own, for a fill
 * that opens its area's saved state: the composite operation is put back, the
 * colour stays until that state is restored (what follows sets its own).
 */
export function fillCopy(ctx, x, y, width, height, colour) {
  const op = ctx.globalCompositeOperation
  ctx.globalCompositeOperation = 'copy'
  ctx.fillStyle = colour
  ctx.fillRect(x, y, width, height)
  ctx.globalCompositeOperation = op
}

/** The grid's half-pixel shift for odd line widths, in its renderer's saved state. */
export function inPixel(ctx, draw) {
  if (ctx.lineWidth % 2) ctx.translate(0.5, 0.5)
  draw()
}

// A price axis's background, border and tick marks, drawn by `__axisBase`
// from what `__axisKey` says they depend on; what draws below the marks
// (other sources' axis views) goes in between, as before.
const AXIS_BASE = {
  production: {
    from: 'null!==t&&(t.useBitmapCoordinateSpace((t=>{this.Im(t),this.Vm(t)})),this.yt.Bm(t,this.vm),this.Em(t),this.yt.Bm(t,this.fm),this.Am(t))}',
    to: 'null!==t&&(__axisBase(this,t,this.wm.canvasElement,null===this.Ki||null===this.nm?null:__axisKey(this.wm.bitmapSize,this.nm,this.yt.yv().Qt().$(),this.yt.yv().Qt().af(),this.Ki.N(),this.xm(),this.Ro.textColor,this.ym(),this.dm,this.Ki.zl()),()=>t.useBitmapCoordinateSpace((t=>{this.Im(t),this.Vm(t)})),()=>this.yt.Bm(t,this.vm),()=>this.Em(t)),this.yt.Bm(t,this.fm),this.Am(t))}',
    fields: { border: 'S', tick: 'C', padding: 'V', label: 'eo', coord: 'Vl' },
  },
  development: {
    from: `            if (target !== null) {
                target.useBitmapCoordinateSpace((scope) => {
                    this._private__drawBackground(scope);
                    this._private__drawBorder(scope);
                });
                this._private__pane._internal_drawAdditionalSources(target, this._private__sourceBottomPaneViews);
                this._private__drawTickMarks(target);`,
    to: `            if (target !== null) {
                const model = this._private__pane._internal_state()._internal_model();
                __axisBase(this, target, this._private__canvasBinding.canvasElement, this._private__priceScale === null || this._private__size === null ? null : __axisKey(this._private__canvasBinding.bitmapSize, this._private__size, model._internal_backgroundTopColor(), model._internal_backgroundBottomColor(), this._private__priceScale._internal_options(), this._internal_rendererOptions(), this._private__layoutOptions.textColor, this._private__baseFont(), this._private__isLeft, this._private__priceScale._internal_marks()), () => target.useBitmapCoordinateSpace((scope) => {
                    this._private__drawBackground(scope);
                    this._private__drawBorder(scope);
                }), () => this._private__pane._internal_drawAdditionalSources(target, this._private__sourceBottomPaneViews), () => this._private__drawTickMarks(target));`,
    fields: { border: '_internal_borderSize', tick: '_internal_tickLength', padding: '_internal_paddingInner', label: '_internal_label', coord: '_internal_coord' },
  },
}

/**
 * What a price axis's background, border and tick marks are drawn from: the
 * canvas's bitmap and media sizes, the background colours, the scale's
 * border, tick and text options, the layout's text colour, the font, the
 * side, the fonts' load state and each mark's label and place. Null where the
 * background is not opaque (a picture is only taken of opaque pixels).
 * `f` names the renderer options' and the marks' fields.
 */
export function axisKey(bitmap, media, top, bottom, options, renderer, textColour, font, left, marks, f, opaque) {
  if (!opaque(top) || !opaque(bottom)) return null
  const key = [
    bitmap.width, bitmap.height, media.width, media.height, top, bottom,
    options.borderVisible, options.borderColor, options.ticksVisible, options.textColor, textColour, font,
    renderer[f.border], renderer[f.tick], renderer[f.padding], left,
    typeof document === 'undefined' ? '' : document.fonts?.status,
  ]
  for (const mark of marks) key.push(mark[f.label], mark[f.coord])
  return key
}

/** Whether `draw` opened a drawing scope of `target` (drew, or may have). */
export function drawsOn(target, draw) {
  const bitmap = target.useBitmapCoordinateSpace
  const media = target.useMediaCoordinateSpace
  const own = Object.prototype.hasOwnProperty.call(target, 'useBitmapCoordinateSpace')
  let drew = false
  target.useBitmapCoordinateSpace = (g) => ((drew = true), bitmap.call(target, g))
  target.useMediaCoordinateSpace = (g) => ((drew = true), media.call(target, g))
  try {
    draw()
  } finally {
    if (own) {
      target.useBitmapCoordinateSpace = bitmap
      target.useMediaCoordinateSpace = media
    } else {
      delete target.useBitmapCoordinateSpace
      delete target.useMediaCoordinateSpace
    }
  }
  return drew
}

/**
 * Draws a price axis's background and border, what draws below its marks,
 * and its tick marks, through a picture of them while `key` stays the same.
 * The background covers the whole canvas, so the canvas after these three is
 * the same for the same key: drawn the same way twice in a row, the canvas is
 * then copied into a picture, which is copied back instead of drawing while
 * the key holds. Where something draws below the marks the axis is drawn as
 * before and never pictured (that drawing is not in the key). `owner.__axisBase`
 * holds the last key and the picture; `canvasFor(width, height, ctx, old)`
 * gives a canvas for it (null where there is none).
 */
export function paintAxisBase(owner, target, canvas, key, background, below, ticks, canvasFor) {
  const kept = owner.__axisBase
  const same = key !== null && kept !== undefined && kept.key.length === key.length && kept.key.every((v, i) => v === key[i])
  if (same && kept.pictured) {
    target.useBitmapCoordinateSpace(({ context }) => {
      context.globalCompositeOperation = 'copy'
      context.drawImage(kept.canvas, 0, 0)
    })
    if (!drawsOn(target, below)) return
    // It drew on the marks: everything anew, in order.
    owner.__axisBase = undefined
    background()
    below()
    ticks()
    return
  }
  background()
  const drew = drawsOn(target, below)
  ticks()
  if (key === null || drew) {
    owner.__axisBase = undefined
    return
  }
  if (!same) {
    owner.__axisBase = { key, canvas: kept?.canvas, pictured: false }
    return
  }
  target.useBitmapCoordinateSpace(({ context }) => {
    const picture = canvasFor(canvas.width, canvas.height, context, kept.canvas)
    const ctx = picture?.getContext('2d')
    if (!ctx) return
    ctx.globalCompositeOperation = 'copy'
    ctx.drawImage(canvas, 0, 0)
    kept.canvas = picture
    kept.pictured = true
  })
}

// A price label's data is worked out once per repaint of the chart: the
// repaint is marked, and a label asked again within it keeps what it has.
const LABEL_DATA = {
  production: {
    from: 'Fi(){this.xt&&(this.Li.pi=!0,this.zi.pi=!1,this.Yi(this.Li,this.zi,this.Ai))}',
    to: 'Fi(){this.xt&&__staleInPaint(this)&&(this.Li.pi=!0,this.zi.pi=!1,this.Yi(this.Li,this.zi,this.Ai))}',
  },
  development: {
    from: `    _private__updateRendererDataIfNeeded() {
        if (this._private__invalidated) {
            this._private__axisRendererData._internal_tickVisible = true;`,
    to: `    _private__updateRendererDataIfNeeded() {
        if (this._private__invalidated && __staleInPaint(this)) {
            this._private__axisRendererData._internal_tickVisible = true;`,
  },
}

const CHART_PAINT = {
  production: {
    from: 'Rm(t){void 0===t&&(t=X.ys());for(let i=0;i<this.nM.length;i++)this.nM[i].Rm(t._s(i).rs);this.yn.timeScale.visible&&this.vM.Rm(t.ls())}',
    to: 'Rm(t){void 0===t&&(t=X.ys());__inPaint((()=>{for(let i=0;i<this.nM.length;i++)this.nM[i].Rm(t._s(i).rs);this.yn.timeScale.visible&&this.vM.Rm(t.ls())}))}',
  },
  development: {
    from: `        for (let i = 0; i < this._private__paneWidgets.length; i++) {
            this._private__paneWidgets[i]._internal_paint(invalidateMask._internal_invalidateForPane(i)._internal_level);
        }
        if (this._private__options.timeScale.visible) {
            this._private__timeAxisWidget._internal_paint(invalidateMask._internal_fullInvalidation());
        }`,
    to: `        __inPaint(() => {
            for (let i = 0; i < this._private__paneWidgets.length; i++) {
                this._private__paneWidgets[i]._internal_paint(invalidateMask._internal_invalidateForPane(i)._internal_level);
            }
            if (this._private__options.timeScale.visible) {
                this._private__timeAxisWidget._internal_paint(invalidateMask._internal_fullInvalidation());
            }
        });`,
  },
}

/**
 * Runs `draw`, one repaint of the chart, marked in `paint` (its `count` of
 * repaints and the one now running, 0 outside one). A repaint begun inside
 * another ends the marking for the rest of the outer one.
 */
export function inPaint(paint, draw) {
  paint.epoch = ++paint.count
  try {
    draw()
  } finally {
    paint.epoch = 0
  }
}

/** Whether `view` has to work out its data: always outside a repaint, once within each. */
export function staleInPaint(paint, view) {
  if (paint.epoch === 0) return true
  if (view.__paint === paint.epoch) return false
  view.__paint = paint.epoch
  return true
}

/** Each change by name, with its text per build. */
export const REPAINT_CHANGES = {
  'histogram columns': COLUMNS,
  'hidden last-value labels': HIDDEN_LABELS,
  'empty renderers': EMPTY_RENDERERS,
  'empty crosshair markers': EMPTY_MARKERS,
  'empty crosshair': EMPTY_CROSSHAIR,
  'hidden price lines': EMPTY_PRICE_LINE,
  'hidden lines': EMPTY_LINE,
  'idle line views': IDLE_LINE_VIEWS,
  'idle lines': IDLE_LINE,
  'pane top layers': PANE_TOP,
  'price axis top layers': AXIS_TOP,
  'pane backgrounds': PANE_BACKGROUND,
  'price axis backgrounds': AXIS_BACKGROUND,
  'grid': GRID,
  'price label boxes': LABEL_BOX,
  'price label texts': LABEL_TEXT,
  'price axis base': AXIS_BASE,
  'price label data': LABEL_DATA,
  'chart repaint': CHART_PAINT,
}

const helpers = (f, a) =>
  `\nconst __sameColumns = (columns, data, ratio) => (${sameColumns.toString()})(columns, data, ratio, ${JSON.stringify(f)});` +
  `\nconst __stampColumns = (columns, data, ratio) => (${stampColumns.toString()})(columns, data, ratio, ${JSON.stringify(f)});` +
  `\nconst __drawColumns = ${drawColumns.toString()};` +
  `\nconst __pictureCanvas = ${pictureCanvas.toString()};` +
  `\nconst __opaqueColours = new Map();` +
  `\nconst __opaqueColour = (colour) => (${opaqueColour.toString()})(__opaqueColours, colour);` +
  `\nconst __writeColumns = ${writeColumns.toString()};` +
  `\nconst __colourPixels = new Map();` +
  `\nconst __colourPixel = (colour, space) => (${colourPixel.toString()})(__colourPixels, colour, space);` +
  `\nconst __paintColumns = (owner, ctx, data, columns, ratio, size) => (${paintColumns.toString().replace(/\bdrawColumns\(/g, '__drawColumns(').replace(/\bwriteColumns\(/g, '__writeColumns(')})(owner, ctx, data, columns, ratio, size, ${JSON.stringify(f)}, __pictureCanvas, __opaqueColour, __colourPixel);` +
  `\nconst __clearOnUse = ${clearOnUse.toString()};` +
  `\nconst __fillCopy = ${fillCopy.toString()};` +
  `\nconst __inPixel = ${inPixel.toString()};` +
  `\nconst __drawsOn = ${drawsOn.toString()};` +
  `\nconst __axisKey = (bitmap, media, top, bottom, options, renderer, textColour, font, left, marks) => (${axisKey.toString()})(bitmap, media, top, bottom, options, renderer, textColour, font, left, marks, ${JSON.stringify(a)}, __opaqueColour);` +
  `\nconst __paint = { count: 0, epoch: 0 };` +
  `\nconst __inPaint = (draw) => (${inPaint.toString()})(__paint, draw);` +
  `\nconst __staleInPaint = (view) => (${staleInPaint.toString()})(__paint, view);` +
  `\nconst __axisBase = (owner, target, canvas, key, background, below, ticks) => (${paintAxisBase.toString().replace(/\bdrawsOn\(/g, '__drawsOn(')})(owner, target, canvas, key, background, below, ticks, __pictureCanvas);\n`

/**
 * `code` with each change of `changes` (by name, its text per build) made at
 * its one site; throws where a text is not found exactly once, naming `file`
 * to check against the library's version.
 */
export function replaceEach(code, changes, build, file) {
  let out = code
  for (const [name, builds] of Object.entries(changes)) {
    const { from, to } = builds[build]
    const sites = out.split(from).length - 1
    if (sites !== 1) {
      throw new Error(`chart library: expected 1 site of the ${name} change in the ${build} build, found ${sites}; check ${file} against this version`)
    }
    out = out.replace(from, () => to)
  }
  return out
}

/** The library's code with the changes above; throws where the code is not the expected one. */
export function patchRepaint(code, build) {
  return replaceEach(code, REPAINT_CHANGES, build, 'tools/chartRepaint.mjs') + helpers(COLUMNS[build].fields, AXIS_BASE[build].fields)
}

/** The one place the canvas helper package asks a canvas for its context at each repaint. */
const CONTEXT_SITE = {
  from: `    var context = binding.canvasElement.getContext('2d', contextOptions);
    if (context === null) {
        return null;
    }`,
  to: `    var context = __contextOf(binding.canvasElement, contextOptions);
    if (context === null) {
        return null;
    }`,
}

/** The 2D context of `canvas`, asked for once and kept in `contexts`; a canvas that gives none is asked again next time. */
export function contextOf(contexts, canvas, options) {
  let context = contexts.get(canvas)
  if (context === undefined) {
    context = canvas.getContext('2d', options)
    if (context !== null) contexts.set(canvas, context)
  }
  return context
}

/** The canvas helper package's rendering target code with each canvas's context kept; throws where the code is not the expected one. */
export function patchCanvasTarget(code) {
  const sites = code.split(CONTEXT_SITE.from).length - 1
  if (sites !== 1) {
    throw new Error(`canvas helper: expected 1 site of the context lookup, found ${sites}; check tools/chartRepaint.mjs against this version`)
  }
  return (
    code.replace(CONTEXT_SITE.from, () => CONTEXT_SITE.to) +
    `\nconst __contexts = new WeakMap();\nconst __contextOf = (canvas, options) => (${contextOf.toString()})(__contexts, canvas, options);\n`
  )
}
