// The fixed tables of the plot records.
#include "topology/plots.hpp"

namespace vq::topology {

const std::array<MapType, 12> kMapTypes = {{
    {"ELECTRON DENSITY RHO", "SURFRHOO", 21, "rhoo2D.grd"},                       //  1
    {"SPIN DENSITY (RHOA-RHOB)", "SURFSPDE", 22, nullptr},                        //  2
    {"LAPLACIAN OF RHO", "SURFLAPP", 23, "lapp2D.grd"},                           //  3
    {"NEGATIVE OF THE LAPLACIAN OF RHO", "SURFLAPM", 24, "lapn2D.grd"},           //  4
    {"MAGNITUDE OF GRAD(RHO)", "SURFGRHO", 25, "grho2D.grd"},                     //  5
    {"HAMILTONIAN KINETIC ENERGY K(R)", "SURFKKIN", 26, nullptr},                 //  6
    {"LAGRANGIAN KINETIC ENERGY G(R)", "SURFGKIN", 27, nullptr},                  //  7
    {"VIRIAL FIELD DENSITY", "SURFVIRI", 28, nullptr},                            //  8
    {"BECKE ELECTRON LOCALIZATION FUNCTION", "SURFELFB", 29, nullptr},            //  9
    {"GRAD(RHO) TRAJECTORIES", "TRAJGRAD", 30, nullptr},                          // 10
    {"MOLECULAR GRAPH", "MOLGRAPH", 31, nullptr},                                 // 11
    {"GRAD(RHO) TRAJECTORIES AND MOLECULAR GRAPH", "TRAJMOLG", 32, nullptr},      // 12
}};

const std::array<GridSlot, 9> kGridSlots = {{
    {"ELECTRON DENSITY RHO", "3DRHOO"},                  // 1
    {"SPIN DENSITY (RHOA-RHOB)", "3DSPDE"},              // 2
    {"LAPLACIAN OF RHO", "3DLAPP"},                      // 3
    {"NEGATIVE OF THE LAPLACIAN OF RHO", "3DLAPM"},      // 4
    {"MAGNITUDE OF GRAD(RHO)", "3DGRHO"},                // 5
    {"HAMILTONIAN KINETIC ENERGY K(R)", "3DKKIN"},       // 6
    {"LAGRANGIAN KINETIC ENERGY G(R)", "3DGKIN"},        // 7
    {"VIRIAL FIELD DENSITY", "3DVIRI"},                  // 8
    {"BECKE ELECTRON LOCALIZATION FUNCTION", "3DELFB"},  // 9
}};

}  // namespace vq::topology
