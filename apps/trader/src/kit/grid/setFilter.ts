import type { IDoesFilterPassParams, IFilterComp, IFilterParams, IRowNode } from 'ag-grid-community'
import { pageLocale } from '../format/locale'

// A small stand-in for the grid's paid set filter: a checkbox per distinct
// value, "(Select All)" and a search box. Model: { filterType: 'set', values }
// with the keys of the chosen values, or null while everything is chosen.

export interface SetFilterModel {
  filterType: 'set'
  values: string[]
}

export const BLANK_KEY = ''
export const setKeyOf = (value: unknown): string => (value === null || value === undefined ? BLANK_KEY : String(value))

/** Distinct keys in a stable order: numbers numerically, texts alphabetically, blanks last. */
export function distinctKeys(values: unknown[]): string[] {
  const keys = new Map<string, unknown>()
  for (const v of values) {
    const k = setKeyOf(v)
    if (!keys.has(k)) keys.set(k, v)
  }
  return [...keys.entries()]
    .sort(([ka, a], [kb, b]) => {
      if (ka === BLANK_KEY || kb === BLANK_KEY) return ka === BLANK_KEY ? (kb === BLANK_KEY ? 0 : 1) : -1
      if (typeof a === 'number' && typeof b === 'number') return a - b
      return ka.localeCompare(kb, pageLocale(), { numeric: true })
    })
    .map(([k]) => k)
}

export class SetFilter implements IFilterComp {
  private params!: IFilterParams
  private gui!: HTMLElement
  private list!: HTMLElement
  private search!: HTMLInputElement
  private all!: HTMLInputElement
  private keys: string[] = []
  private labels = new Map<string, string>()
  /** Chosen keys; null means every value. */
  private chosen: Set<string> | null = null

  init(params: IFilterParams): void {
    this.params = params
    this.gui = document.createElement('div')
    this.gui.className = 'ptable-set-filter'
    this.gui.setAttribute('data-ptable-set-filter', '')
    this.search = document.createElement('input')
    this.search.type = 'text'
    this.search.placeholder = 'Search...'
    this.search.className = 'ptable-set-filter-search'
    this.search.addEventListener('input', () => this.renderList())
    const allRow = document.createElement('label')
    allRow.className = 'ptable-set-filter-item'
    this.all = document.createElement('input')
    this.all.type = 'checkbox'
    this.all.addEventListener('change', () => this.toggleAll(this.all.checked))
    allRow.append(this.all, document.createTextNode('(Select All)'))
    this.list = document.createElement('div')
    this.list.className = 'ptable-set-filter-list'
    this.gui.append(this.search, allRow, this.list)
    this.readValues()
  }

  getGui(): HTMLElement {
    return this.gui
  }

  afterGuiAttached(): void {
    this.readValues()
    this.search.value = ''
    this.renderList()
  }

  onNewRowsLoaded(): void {
    this.readValues()
    this.renderList()
  }

  isFilterActive(): boolean {
    return this.chosen !== null
  }

  doesFilterPass(p: IDoesFilterPassParams): boolean {
    if (!this.chosen) return true
    return this.chosen.has(setKeyOf(this.params.getValue(p.node)))
  }

  getModel(): SetFilterModel | null {
    return this.chosen ? { filterType: 'set', values: [...this.chosen] } : null
  }

  setModel(model: SetFilterModel | null): void {
    this.chosen = model && Array.isArray(model.values) ? new Set(model.values.map(String)) : null
    this.renderList()
  }

  private readValues(): void {
    const raw: unknown[] = []
    this.labels.clear()
    this.params.api.forEachNode((node: IRowNode) => {
      if (!node.data) return
      const v = this.params.getValue(node)
      raw.push(v)
      const k = setKeyOf(v)
      if (!this.labels.has(k)) this.labels.set(k, this.labelOf(v, node))
    })
    this.keys = distinctKeys(raw)
  }

  private labelOf(value: unknown, node: IRowNode): string {
    if (value === null || value === undefined || value === '') return '(Blanks)'
    const format = this.params.colDef.valueFormatter
    if (typeof format === 'function') {
      try {
        return String(format({ ...this.params, value, node, data: node.data, colDef: this.params.colDef, column: this.params.column } as never))
      } catch {
        return String(value)
      }
    }
    return String(value)
  }

  private toggleAll(on: boolean): void {
    this.chosen = on ? null : new Set()
    this.renderList()
    this.params.filterChangedCallback()
  }

  private toggle(key: string, on: boolean): void {
    const next = new Set(this.chosen ?? this.keys)
    if (on) next.add(key)
    else next.delete(key)
    this.chosen = this.keys.every((k) => next.has(k)) ? null : next
    this.renderList()
    this.params.filterChangedCallback()
  }

  private renderList(): void {
    if (!this.list) return
    const q = this.search.value.trim().toLowerCase()
    this.list.replaceChildren(
      ...this.keys
        .filter((k) => !q || (this.labels.get(k) ?? k).toLowerCase().includes(q))
        .map((k) => {
          const row = document.createElement('label')
          row.className = 'ptable-set-filter-item'
          const box = document.createElement('input')
          box.type = 'checkbox'
          box.checked = !this.chosen || this.chosen.has(k)
          box.addEventListener('change', () => this.toggle(k, box.checked))
          row.append(box, document.createTextNode(this.labels.get(k) ?? k))
          return row
        }),
    )
    const count = this.chosen ? this.keys.filter((k) => this.chosen!.has(k)).length : this.keys.length
    this.all.checked = count === this.keys.length
    this.all.indeterminate = count > 0 && count < this.keys.length
  }
}
