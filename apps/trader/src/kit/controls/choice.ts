// Value rules shared by the select, autocomplete, tag input, one-time code,
// slider, rating and file upload.

export interface SelectOption {
  value: unknown
  label: string
  disabled?: boolean
}

/** Chosen values as a list: unset or '' is empty, a list is copied, anything else is one value. */
export function toValueList(value: unknown): unknown[] {
  if (value === undefined || value === null || value === '') return []
  if (Array.isArray(value)) return [...value]
  return [value]
}

export function toggleValue(list: readonly unknown[], value: unknown): unknown[] {
  return list.includes(value) ? list.filter((v) => v !== value) : [...list, value]
}

export function selectedLabels(options: readonly SelectOption[], values: readonly unknown[]): string {
  return values
    .map((v) => options.find((o) => o.value === v)?.label)
    .filter((l): l is string => l !== undefined)
    .join(', ')
}

export function filterOptions(options: readonly SelectOption[], query: string): SelectOption[] {
  if (!query) return [...options]
  const q = query.toLowerCase()
  return options.filter((o) => o.label.toLowerCase().includes(q))
}

// ---- one-time code ----

export type OtpType = 'digit' | 'alpha' | 'alphanumeric' | string

export function sanitizeOtp(text: string, type: OtpType, length: number): string {
  const t = type === 'digit' ? text : text.toUpperCase()
  const allowed =
    type === 'digit' ? /[0-9]/ : type === 'alpha' ? /[A-Z]/ : type === 'alphanumeric' ? /[A-Z0-9]/ : null
  return Array.from(t)
    .filter((c) => (allowed ? allowed.test(c) : true))
    .slice(0, length)
    .join('')
}

// ---- tag input ----

export interface TagRules {
  maxTags?: number
  allowDuplicates?: boolean
}

/** Pieces of a text split at commas, in order. */
export function splitTags(text: string): string[] {
  return text.split(',')
}

/** The tag list after trying to add `raw`; null when the tag is refused. */
export function tryAddTag(tags: readonly string[], raw: string, rules: TagRules): string[] | null {
  const tag = raw.trim()
  if (!tag) return null
  if (!rules.allowDuplicates && tags.includes(tag)) return null
  if (rules.maxTags !== undefined && rules.maxTags !== null && tags.length >= rules.maxTags) return null
  return [...tags, tag]
}

// ---- slider ----

export function roundToStep(value: number, min: number, step: number): number {
  if (!(step > 0)) return value
  const places = Math.max(decimals(step), decimals(min))
  return Number((Math.round((value - min) / step) * step + min).toFixed(Math.min(15, places)))
}

function decimals(n: number): number {
  const s = String(n)
  const i = s.indexOf('.')
  return i < 0 ? 0 : s.length - i - 1
}

export function fractionToValue(fraction: number, min: number, max: number, step: number): number {
  const f = Math.min(1, Math.max(0, fraction))
  return Math.min(max, Math.max(min, roundToStep(f * (max - min) + min, min, step)))
}

/** Sets one thumb; in range mode a thumb stops at the other thumb. */
export function setThumb(
  value: number | [number, number],
  thumb: 0 | 1,
  next: number,
  min: number,
  max: number,
): number | [number, number] {
  const v = Math.min(max, Math.max(min, next))
  if (!Array.isArray(value)) return v
  const [lo, hi] = value
  return thumb === 0 ? [Math.min(v, hi), hi] : [lo, Math.max(v, lo)]
}

/** The thumb nearer to a value; the low one on a tie. */
export function nearerThumb(value: [number, number], at: number): 0 | 1 {
  return Math.abs(at - value[0]) <= Math.abs(at - value[1]) ? 0 : 1
}

export function sliderKeyValue(key: string, current: number, min: number, max: number, step: number): number | null {
  switch (key) {
    case 'ArrowRight': case 'ArrowUp': return current + step
    case 'ArrowLeft': case 'ArrowDown': return current - step
    case 'PageUp': return current + step * 10
    case 'PageDown': return current - step * 10
    case 'Home': return min
    case 'End': return max
    default: return null
  }
}

// ---- rating ----

export function ratingKeyValue(key: string, current: number, max: number, halfStars: boolean): number | null {
  const unit = halfStars ? 0.5 : 1
  let next: number
  switch (key) {
    case 'ArrowRight': case 'ArrowUp': next = current + unit; break
    case 'ArrowLeft': case 'ArrowDown': next = current - unit; break
    case 'Home': next = 0; break
    case 'End': next = max; break
    default: return null
  }
  return Math.min(max, Math.max(0, next))
}

export function starFill(index: number, value: number): 'full' | 'half' | 'empty' {
  // index is 1-based
  if (value >= index) return 'full'
  if (value >= index - 0.5) return 'half'
  return 'empty'
}

// ---- file upload ----

export function formatFileSize(bytes: number): string {
  if (bytes === 0) return '0 Bytes'
  const units = ['Bytes', 'KB', 'MB', 'GB']
  const e = Math.min(units.length - 1, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))))
  const n = Math.round((bytes / Math.pow(1024, e)) * 100) / 100
  return `${n} ${units[e]}`
}

export function matchesAccept(file: { name: string; type: string }, accept: string): boolean {
  const entries = accept.split(',').map((s) => s.trim()).filter(Boolean)
  return entries.some((entry) => {
    if (entry.startsWith('.')) return file.name.toLowerCase().endsWith(entry.toLowerCase())
    if (entry.endsWith('/*')) return file.type.startsWith(entry.slice(0, -1))
    return file.type === entry
  })
}

export interface FileRules {
  accept?: string
  maxSize?: number
  maxFiles?: number
}

export interface FileFilterResult<F> {
  accepted: F[]
  errors: string[]
}

export function filterFiles<F extends { name: string; type: string; size: number }>(
  incoming: readonly F[],
  keptCount: number,
  rules: FileRules,
): FileFilterResult<F> {
  const errors: string[] = []
  let files = [...incoming]
  if (rules.accept) {
    const ok = files.filter((f) => matchesAccept(f, rules.accept!))
    if (ok.length < files.length) errors.push(`Some files were rejected. Accepted: ${rules.accept}`)
    files = ok
  }
  if (rules.maxSize !== undefined && rules.maxSize !== null) {
    const ok = files.filter((f) => f.size <= rules.maxSize!)
    if (ok.length < files.length) errors.push(`Some files exceed ${formatFileSize(rules.maxSize)}`)
    files = ok
  }
  if (rules.maxFiles !== undefined && rules.maxFiles !== null && keptCount + files.length > rules.maxFiles) {
    errors.push(`Maximum ${rules.maxFiles} files allowed`)
    files = files.slice(0, Math.max(0, rules.maxFiles - keptCount))
  }
  return { accepted: files, errors }
}

// ---- text area ----

export interface AutoResizeInput {
  contentHeight: number
  lineHeight: number
  paddingY: number
  minRows?: number
  maxRows?: number
}

export function autoResizeHeight({ contentHeight, lineHeight, paddingY, minRows, maxRows }: AutoResizeInput): number {
  const lh = Number.isFinite(lineHeight) ? lineHeight : 20
  const lo = minRows ? minRows * lh + paddingY : 0
  const hi = maxRows ? maxRows * lh + paddingY : Infinity
  return Math.min(hi, Math.max(lo, contentHeight))
}

// ---- form error rule ----

export type ValidationErrors = Record<string, string | string[] | undefined>

export function resolveFieldError(
  errorMessage: string | undefined,
  name: string | undefined,
  errors: ValidationErrors | undefined,
): string | undefined {
  if (errorMessage) return errorMessage
  if (!name || !errors) return undefined
  const entry = errors[name]
  if (Array.isArray(entry)) return entry[0] || undefined
  return entry || undefined
}
