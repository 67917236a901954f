import { defineComponent, shallowRef, type PropType } from 'vue'
import type { ICellRendererParams } from 'ag-grid-community'
import type { BodySlotParams } from './columns'

type Params = ICellRendererParams & BodySlotParams

// Draws a PColumn's body slot in a cell. `params` lives in the setup state so
// the grid's refresh can hand over new cell values without a remount.
export default defineComponent({
  name: 'PCellSlot',
  props: { params: { type: Object as PropType<Params>, required: true } },
  setup(props) {
    const params = shallowRef<Params>(props.params)
    const refresh = (next: Params) => {
      params.value = next
      return true
    }
    return { params, refresh }
  },
  render() {
    const p = this.params as Params
    return p.body({ data: p.data, value: p.value })
  },
})
